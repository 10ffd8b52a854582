// vorteq-record: the recorder the host starts for a recording (PC_RECORD,
// Ctrl+Alt+F5). It reads frames and sound from the socket on standard input
// (platform/host/record/record_wire.h) and encodes them into the file it is
// given, finishing the file whole at the end message or when the host goes:
//   vorteq-record FILE.mkv|FILE.webm|FILE.mp4 exact|live
// It outlives the host's signals (Ctrl+C reaches the whole group): the host
// ends the programs, then the recording.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/record/record_wire.h"
#include "tools/record/encoder.h"

static bool read_all(void* p, size_t n)
{
    uint8_t* b = static_cast<uint8_t*>(p);
    while (n > 0) {
        ssize_t got = read(0, b, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        b += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

// Reads and encodes messages until the end (true) or a failure.
static bool follow(Encoder* e, const std::string& path)
{
    std::vector<uint32_t> palette;
    std::vector<uint8_t> pixels;
    std::vector<int16_t> samples;
    std::string why;
    for (;;) {
        uint8_t kind = 0;
        // The host gone without its end message: what came is finished all the same.
        if (!read_all(&kind, 1) || kind == wire_end) return true;
        bool ok = true;
        if (kind == wire_frame) {
            int64_t pts = 0;
            uint32_t w = 0, h = 0, colours = 0;
            ok = read_all(&pts, 8) && read_all(&w, 4) && read_all(&h, 4) && read_all(&colours, 4) && w > 0 &&
                 h > 0 && w <= wire_max_side && h <= wire_max_side && colours <= 256;
            if (ok) {
                palette.resize(colours);
                pixels.resize(static_cast<size_t>(w) * h);
                ok = read_all(palette.data(), colours * 4) && read_all(pixels.data(), pixels.size());
            }
            if (ok && !encoder_put_frame(e, pts, static_cast<int>(w), static_cast<int>(h), palette.data(),
                                         static_cast<int>(colours), pixels.data(), why)) {
                std::fprintf(stderr, "pc: recording to %s: %s\n", path.c_str(), why.c_str());
                return false;
            }
        } else if (kind == wire_samples) {
            uint32_t n = 0;
            ok = read_all(&n, 4) && n <= 1u << 20;
            if (ok) {
                samples.resize(n);
                ok = read_all(samples.data(), static_cast<size_t>(n) * 2);
            }
            if (ok && !encoder_put_samples(e, samples.data(), static_cast<int>(n), why)) {
                std::fprintf(stderr, "pc: recording to %s: %s\n", path.c_str(), why.c_str());
                return false;
            }
        } else {
            ok = false;
        }
        if (!ok) {
            // A cut message at the host's end is the end; anything else is garbage.
            if (kind != wire_frame && kind != wire_samples) {
                std::fprintf(stderr, "pc: recording to %s: the host sent what is no message\n", path.c_str());
                return false;
            }
            return true;
        }
    }
}

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[2], "exact") != 0 && std::strcmp(argv[2], "live") != 0)) {
        std::fprintf(stderr,
                     "vorteq-record: the host's recorder, started by the pack's programs for PC_RECORD\n"
                     "usage: vorteq-record FILE.mkv|FILE.webm|FILE.mp4 exact|live (frames on stdin)\n");
        return 2;
    }
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_IGN);
    std::string path = argv[1];
    std::string why;
    Encoder* e = encoder_open(path, std::strcmp(argv[2], "live") == 0, why);
    if (!e) {
        std::fprintf(stderr, "pc: cannot record to %s: %s\n", path.c_str(), why.c_str());
        return 2;
    }
    // The ready word names the part file, which the host removes should this
    // process be killed before it is finished.
    std::vector<uint8_t> ready = wire_ready_message(encoder_part(e));
    if (write(0, ready.data(), ready.size()) != static_cast<ssize_t>(ready.size())) {
        encoder_abandon(e);
        return 2;
    }
    if (!follow(e, path)) {
        encoder_abandon(e);
        return 1;
    }
    if (!encoder_finish(e, why)) {
        std::fprintf(stderr, "pc: recording to %s: %s\n", path.c_str(), why.c_str());
        return 1;
    }
    return 0;
}
