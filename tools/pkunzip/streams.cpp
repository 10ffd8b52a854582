// Reading an archive where it lies and handing a member's output on block
// by block, with its CRC taken on the way.
#include "tools/pkunzip/streams.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace {
// What is read from the archive at a time, and handed on to the sink.
constexpr std::size_t input_block = 64 << 10;
// The fresh bytes per block: the window is this plus the history, so a full buffer always slides
// back to leave this much room.
constexpr std::size_t output_block = 128 << 10;
}  // namespace

bool read_at(const Zip_source& source, uint64_t offset, void* into, std::size_t count)
{
    // Subtracting keeps the test from wrapping, as offset + count could for an offset near the top
    // of 64 bits.
    if (offset > source.size || count > source.size - offset) return false;
    if (source.fd < 0) {
        if (count) std::memcpy(into, source.bytes + offset, count);
        return true;
    }
    auto* to = static_cast<uint8_t*>(into);
    while (count > 0) {
        const ssize_t n = pread(source.fd, to, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ends sooner than its recorded size; without this the loop would
        // never finish.
        if (n <= 0) return false;
        to += n;
        offset += static_cast<uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

Packed_input packed_input(const Zip_source& source, uint64_t offset, uint64_t size)
{
    Packed_input in;
    in.source = &source;
    in.offset = offset;
    in.remaining = size;
    return in;
}

bool refill(Packed_input& in)
{
    if (in.remaining == 0 || in.failed) return false;
    if (in.source->fd < 0) {
        // Bytes in memory are handed out as they lie, all at once.
        if (in.offset > in.source->size || in.remaining > in.source->size - in.offset) {
            in.failed = true;
            return false;
        }
        // These pointers lead into the source's own memory, so it must outlive the input.
        in.next = in.source->bytes + in.offset;
        in.end = in.next + in.remaining;
        in.offset += in.remaining;
        in.remaining = 0;
        return true;
    }
    const std::size_t count =
        in.remaining < input_block ? static_cast<std::size_t>(in.remaining) : input_block;
    in.buffer.resize(input_block);
    if (!read_at(*in.source, in.offset, in.buffer.data(), count)) {
        in.failed = true;
        return false;
    }
    in.next = in.buffer.data();
    in.end = in.next + count;
    in.offset += count;
    in.remaining -= count;
    return true;
}

Unpacked_output unpacked_output(uint64_t size, std::size_t history, Zip_sink sink)
{
    Unpacked_output out;
    // A small member needs no more than itself.
    const uint64_t room = size < output_block ? size + 1 : output_block;
    out.buffer.resize(history + static_cast<std::size_t>(room));
    out.history = history;
    out.size = size;
    out.sink = std::move(sink);
    return out;
}

static void hand_on(Unpacked_output& out)
{
    const std::size_t count = out.at - out.flushed;
    if (count == 0 || out.stopped) return;
    const uint8_t* data = out.buffer.data() + out.flushed;
    out.crc = static_cast<uint32_t>(crc32(out.crc, data, static_cast<uInt>(count)));
    if (!out.sink(data, count)) {
        out.stopped = true;
        // The callers add to total before they flush, so loops on total < size stop at once.
        out.size = out.total;  // the decoders end here
    }
    out.flushed = out.at;
}

void flush_block(Unpacked_output& out)
{
    hand_on(out);
    if (out.at < out.history) return;
    // The two ranges can overlap when the room is smaller than the history. With history 4 and a
    // full buffer of 12, bytes 8 to 11 move to 0 and writing resumes at 4.
    std::memmove(out.buffer.data(), out.buffer.data() + out.at - out.history, out.history);
    // Moving flushed along with at keeps the history from being handed on and counted in the CRC
    // twice.
    out.at = out.flushed = out.history;
}

void finish(Unpacked_output& out) { hand_on(out); }

void put_bytes(Unpacked_output& out, const uint8_t* data, std::size_t count)
{
    if (count > out.size - out.total) count = static_cast<std::size_t>(out.size - out.total);
    while (count > 0) {
        std::size_t take = out.buffer.size() - out.at;
        if (take > count) take = count;
        std::memcpy(out.buffer.data() + out.at, data, take);
        out.at += take;
        out.total += take;
        data += take;
        count -= take;
        // Flushing as soon as the buffer is full leaves room for at least one byte, which put_byte
        // relies on, as it writes before it checks.
        if (out.at == out.buffer.size()) flush_block(out);
    }
}
