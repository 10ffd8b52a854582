// The archive's bytes, read where they lie (a file through pread, or bytes
// in memory), and a member's output block by block: the decoders read their
// packed data through a small buffer and write into a bounded window, so a
// member of any size costs the same memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// An archive: an open file (fd >= 0) of `size` bytes, or `size` bytes at `bytes`.
struct Zip_source {
    int fd = -1;
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;
};

// Reads `count` bytes at `offset`; false when they are not all there or the
// file cannot be read.
bool read_at(const Zip_source& source, uint64_t offset, void* into, std::size_t count);

// A member's packed bytes, handed out one buffer at a time; zeros past the
// end (the bit reader notices a member that ends early by its own count).
struct Packed_input {
    const Zip_source* source = nullptr;
    uint64_t offset = 0;     // of the next bytes not yet buffered
    uint64_t remaining = 0;  // bytes of the member not yet buffered
    const uint8_t* next = nullptr;
    const uint8_t* end = nullptr;
    bool failed = false;  // the file could not be read
    std::vector<uint8_t> buffer;
};

Packed_input packed_input(const Zip_source& source, uint64_t offset, uint64_t size);
// Buffers the next bytes; false when the member has none left.
bool refill(Packed_input& in);

inline uint8_t next_byte(Packed_input& in)
{
    if (in.next == in.end && !refill(in)) return 0;
    return *in.next++;
}

// Takes each block of a member's bytes as they are decoded; false stops the
// decoding (a write failed).
using Zip_sink = std::function<bool(const uint8_t* data, std::size_t size)>;

// The decoded bytes of a member: a window keeping the last `history` bytes
// for back references, handed on to the sink a block at a time with a
// running CRC. Decoders stop at `size`; a sink that fails sets `stopped`
// and ends the member there.
struct Unpacked_output {
    std::vector<uint8_t> buffer;
    std::size_t at = 0;       // where the next byte goes
    std::size_t flushed = 0;  // bytes before this were handed on
    std::size_t history = 0;
    uint64_t total = 0;  // bytes decoded so far
    uint64_t size = 0;   // the member's size
    uint32_t crc = 0;
    bool stopped = false;
    Zip_sink sink;
};

Unpacked_output unpacked_output(uint64_t size, std::size_t history, Zip_sink sink);
// Hands on what is buffered and makes room, keeping the history.
void flush_block(Unpacked_output& out);
// Hands on the rest; at the member's end.
void finish(Unpacked_output& out);

inline void put_byte(Unpacked_output& out, uint8_t c)
{
    out.buffer[out.at++] = c;
    ++out.total;
    if (out.at == out.buffer.size()) flush_block(out);
}

// Up to `count` bytes, never past the member's size.
void put_bytes(Unpacked_output& out, const uint8_t* data, std::size_t count);

// A copy of `length` bytes from `back` bytes before (within the history);
// bytes before the start of the member read as zeros. Never past the size.
inline void copy_match(Unpacked_output& out, std::size_t back, std::size_t length)
{
    if (length > out.size - out.total) length = static_cast<std::size_t>(out.size - out.total);
    if (back <= out.total && out.at + length < out.buffer.size()) {
        uint8_t* to = out.buffer.data() + out.at;
        const uint8_t* from = to - back;
        for (std::size_t i = 0; i < length; ++i) to[i] = from[i];
        out.at += length;
        out.total += length;
        return;
    }
    for (std::size_t i = 0; i < length; ++i) put_byte(out, back <= out.total ? out.buffer[out.at - back] : 0);
}
