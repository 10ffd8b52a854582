// Small encoders for the tests: they pack data with each method of the
// archive tool so that its decoders meet real matches, literals and
// controls, and they lay members out as a ZIP archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// What an encoder used, so a test can see that a fixture reaches the paths
// it is meant to.
struct Encoder_stats {
    int literals = 0;
    int matches = 0;
    int clears = 0;         // shrink: partial clears
    int widest_code = 0;    // shrink: bits of the widest code
    int follower_hits = 0;  // reduce: bytes coded by their follower set
    int escapes = 0;        // reduce: plain 144 bytes
    int long_matches = 0;   // reduce/implode: lengths that need the extra byte
    int far_matches = 0;    // implode: distances past 4K
};

// Shrink, with a partial clear whenever the table is full.
Bytes shrink_encode(const Bytes& data, Encoder_stats& stats);
// Reduce with factor 1-4; follower sets of at most `max_followers`.
Bytes reduce_encode(const Bytes& data, int factor, int max_followers, Encoder_stats& stats);
// Implode with an 8K (else 4K) window and with (else without) a literal tree.
Bytes implode_encode(const Bytes& data, bool window_8k, bool literal_tree, Encoder_stats& stats);
// Raw deflate through zlib.
Bytes deflate_encode(const Bytes& data);

struct Fixture_member {
    std::string name;
    uint16_t method = 0;
    uint16_t flags = 0;
    Bytes packed;
    Bytes data;             // what the member holds: its size and CRC
    uint16_t made_by = 20;  // MS-DOS, version 2.0
    uint32_t external_attributes = 0x20;
    bool wrong_crc = false;
};

// The members as a ZIP archive: local headers and data, central directory, end record.
Bytes make_zip(const std::vector<Fixture_member>& members);
// An archive of `count` stored members, member i named name_of(i) and
// holding `data`, written straight to `path` a member at a time: a
// directory of any size without holding it. False when it cannot be written.
bool write_stored_zip(const std::string& path, std::size_t count,
                      const std::function<std::string(std::size_t)>& name_of, const Bytes& data);
// A member of the given method packed by the encoders above.
Fixture_member packed_member(const std::string& name, const Bytes& data, uint16_t method, uint16_t flags = 0);

// Art-like test data: ANSI colour codes, words, runs, random bytes, and
// repeats from more than 4K back.
Bytes sample_art(std::size_t size, uint32_t seed);
// The same with long stretches of letters in no order between, which fill
// an LZW table quickly.
Bytes noisy_art(std::size_t size, uint32_t seed);
Bytes as_bytes(const std::string& s);
