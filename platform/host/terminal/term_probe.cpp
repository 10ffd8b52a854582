// The terminal's replies about pictures, taken out of its input.
#include "platform/host/terminal/term_probe.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

// Id of the kitty query picture, to know its reply.
constexpr const char* kitty_query_id = "31";
// An unfinished reply longer than this is not one: its bytes are keys.
constexpr size_t longest_reply = 512;

bool term_under_tmux(const char* tmux_env, const char* term)
{
    return (tmux_env && *tmux_env) || (term && std::strncmp(term, "tmux", 4) == 0);
}

std::string term_passthrough(const std::string& sequences)
{
    std::string out;
    size_t at = 0;
    while (at < sequences.size()) {
        size_t st = sequences.find("\x1b\\", at);
        size_t end = st == std::string::npos ? sequences.size() : st + 2;
        out += "\x1bPtmux;";
        for (size_t i = at; i < end; ++i) {
            if (sequences[i] == '\x1b') out += '\x1b';
            out += sequences[i];
        }
        out += "\x1b\\";
        at = end;
    }
    return out;
}

std::string term_probe_query(bool tmux)
{
    std::string q;
    q += "\x1b_Gi=";
    q += kitty_query_id;
    q += ",s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
    q += "\x1b[?1;3;256S";  // sixel colour registers: ask for 256
    q += "\x1b[?1;1S";      // and read back how many there are
    q += "\x1b[16t";        // cell size in pixels
    q += "\x1b[c";          // device attributes: the reply that ends the probe
    return tmux ? term_passthrough(q) : q;
}

// Numbers of a parameter text "1;2;3" (a missing number is 0).
static std::vector<long> numbers(const std::string& text)
{
    std::vector<long> out;
    size_t at = 0;
    for (;;) {
        size_t semi = text.find(';', at);
        std::string part = text.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
        out.push_back(std::strtol(part.c_str(), nullptr, 10));
        if (semi == std::string::npos) break;
        at = semi + 1;
    }
    return out;
}

enum class Seen { not_reply, incomplete, reply, device_attributes };

// A control sequence at `at` (ESC [ ...): one of our replies, or not.
static Seen take_csi(const std::string& in, size_t at, size_t& end, Term_graphics& caps)
{
    size_t i = at + 2;
    while (i < in.size() && in[i] >= 0x30 && in[i] <= 0x3F) ++i;
    std::string params = in.substr(at + 2, i - at - 2);
    while (i < in.size() && in[i] >= 0x20 && in[i] <= 0x2F) ++i;
    if (i >= in.size()) return in.size() - at > longest_reply ? Seen::not_reply : Seen::incomplete;
    char final = in[i];
    end = i + 1;
    if (final == 'c' && !params.empty() && params[0] == '?') {
        caps.answered = true;
        std::vector<long> n = numbers(params.substr(1));
        for (size_t k = 1; k < n.size(); ++k)  // the first number is the terminal's class
            if (n[k] == 4) caps.sixel = true;
        return Seen::device_attributes;
    }
    if (final == 'S' && params.rfind("?1;", 0) == 0) {
        std::vector<long> n = numbers(params.substr(1));
        if (n.size() >= 3 && n[1] == 0 && n[2] > 0) caps.colour_registers = static_cast<int>(n[2]);
        return Seen::reply;
    }
    if (final == 't' && params.rfind("6;", 0) == 0) {
        std::vector<long> n = numbers(params);
        if (n.size() >= 3 && n[1] > 0 && n[2] > 0 && n[1] < 1000 && n[2] < 1000) {
            caps.cell_height = static_cast<int>(n[1]);
            caps.cell_width = static_cast<int>(n[2]);
        }
        return Seen::reply;
    }
    return Seen::not_reply;
}

// An application program command at `at` (ESC _ G ... ESC \\): the kitty
// reply to our query begins "ESC _ G i=31" and then ';' or ','. Anything
// else is decided at its first byte that differs, so a stray ESC _ typed
// meanwhile never holds back what follows it.
static Seen take_apc(const std::string& in, size_t at, size_t& end, Term_graphics& caps)
{
    const std::string ours = std::string("\x1b_Gi=") + kitty_query_id;
    for (size_t i = 0; i < ours.size(); ++i) {
        if (at + i >= in.size()) return Seen::incomplete;
        if (in[at + i] != ours[i]) return Seen::not_reply;
    }
    size_t after = at + ours.size();
    if (after >= in.size()) return Seen::incomplete;
    if (in[after] != ';' && in[after] != ',') return Seen::not_reply;
    size_t st = in.find("\x1b\\", after);
    if (st == std::string::npos) return in.size() - at > longest_reply ? Seen::not_reply : Seen::incomplete;
    std::string body = in.substr(after, st - after);
    size_t semi = body.find(';');
    std::string message = semi == std::string::npos ? "" : body.substr(semi + 1);
    end = st + 2;
    if (message.rfind("OK", 0) == 0) caps.kitty = true;
    return Seen::reply;
}

bool term_probe_take(std::string& input, Term_graphics& caps, std::string& keys)
{
    bool done = false;
    size_t at = 0;
    while (at < input.size()) {
        if (input[at] != '\x1b') {
            keys += input[at++];
            continue;
        }
        if (at + 1 >= input.size()) break;  // a reply may follow the ESC
        size_t end = at + 1;
        Seen seen = Seen::not_reply;
        if (input[at + 1] == '[')
            seen = take_csi(input, at, end, caps);
        else if (input[at + 1] == '_')
            seen = take_apc(input, at, end, caps);
        if (seen == Seen::incomplete) break;
        if (seen == Seen::not_reply) {
            keys += input[at++];
            continue;
        }
        if (seen == Seen::device_attributes) done = true;
        at = end;
    }
    input.erase(0, at);
    return done;
}

Term_graphics term_probe_run(int in_fd, int out_fd, int timeout_ms, std::string& rest, bool tmux)
{
    Term_graphics caps;
    std::string query = term_probe_query(tmux);
    for (size_t at = 0; at < query.size();) {
        ssize_t n = write(out_fd, query.data() + at, query.size() - at);
        if (n > 0)
            at += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return caps;  // nowhere to ask: nothing is known
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // Bytes not yet known to be a reply or keys.
    std::string pending;
    for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{in_fd, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || !(p.revents & POLLIN)) break;
        char buf[512];
        ssize_t n = read(in_fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        pending.append(buf, static_cast<size_t>(n));
        if (term_probe_take(pending, caps, rest)) break;
    }
    // A reply begun and never finished: its bytes are keys after all.
    rest += pending;
    return caps;
}
