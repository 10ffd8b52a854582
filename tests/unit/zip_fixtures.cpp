// The test encoders. They favour plain code over ratio: greedy matching,
// follower sets by count, code lengths from a plain Huffman build.
#include "tests/unit/zip_fixtures.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <queue>
#include <random>
#include <stdexcept>

namespace {

// Packs byte strings by ZIP's methods and builds whole ZIP archives around them, along with
// generated art to feed the packers. The shrink, reduce and implode encoders write through one bit
// writer, lowest bit first; the latter two take their matches from the same hash chains, and
// deflate goes to zlib. The packed bytes land in a member that also keeps the plain data, from
// which the archive builder takes the CRC and the unpacked size. A separate writer streams stored
// members straight to disk, so a large archive need not fit in memory.
struct Bit_writer {
    Bytes bytes;
    int used = 0;  // bits used in the last byte
    // Takes the bits of the value from the lowest up and fills each byte from its lowest bit, so
    // put(5, 3) on an empty writer leaves the byte 0x05. Bits of the value above count are
    // ignored.
    void put(uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i) {
            if (used == 0) bytes.push_back(0);
            if (value >> i & 1) bytes.back() |= static_cast<uint8_t>(1 << used);
            used = (used + 1) & 7;
        }
    }
};

// --- Shrink ---------------------------------------------------------------------

constexpr int shrink_table = 8192;
// Marks an unused slot in the parent table. It lies above every real code, since codes stay below
// 8192.
constexpr uint16_t shrink_free = 0xFFFF;

// The encoder's copy of the table the decoder builds. The two must assign and free the same codes
// in the same order, or every later code means a different string.
struct Shrinker {
    Bit_writer out;
    int code_size = 9;
    std::array<uint16_t, shrink_table> parent{};
    std::array<uint8_t, shrink_table> value{};
    // Searched by the encoder in place of walking the table. An entry may hold a slot in parent
    // and value yet be left out here, and then it is never sent.
    std::map<uint32_t, uint16_t> lookup;  // parent << 8 | byte -> code, entries whose chain is whole
    // The search for a free slot starts just above this code. 256 is no string but the prefix of
    // the control codes, so the first slot is 257.
    int last_assigned = 256;

    // Widens the codes only when one does not fit: code 512 at 9 bits first sends 256 and 1, both
    // still 9 bits wide, then goes out in 10. Codes stay below 8192, so 13 bits is the widest.
    void emit(uint16_t code, Encoder_stats& stats)
    {
        while (code >= (1 << code_size)) {
            out.put(256, code_size);
            out.put(1, code_size);
            ++code_size;
        }
        stats.widest_code = std::max(stats.widest_code, code_size);
        out.put(code, code_size);
    }
    // Steps over slots that survived a clear. A result of 8192 means no slot is left above the
    // last one assigned.
    int next_free() const
    {
        int next = last_assigned + 1;
        while (next < shrink_table && parent[next] != shrink_free) ++next;
        return next;
    }
    // Frees the codes that no other entry builds on, after telling the decoder with 256 and 2 at
    // the present width. The width does not shrink again.
    void partial_clear(Encoder_stats& stats)
    {
        out.put(256, code_size);
        out.put(2, code_size);
        ++stats.clears;
        // Children are marked in full before any code is freed. Freeing in the same pass would
        // turn parents into leaves and free them too, whereas here an entry that loses its last
        // child stays until a later clear.
        std::array<bool, shrink_table> has_child{};
        for (int c = 257; c <= last_assigned; ++c)
            if (parent[c] != shrink_free && parent[c] > 256) has_child[parent[c]] = true;
        for (int c = 257; c <= last_assigned; ++c)
            if (!has_child[c]) parent[c] = shrink_free;
        // Drops the strings whose own code, or a code further back in their chain, has just been
        // freed, so that the encoder cannot send them.
        for (auto it = lookup.begin(); it != lookup.end();)
            it = whole(it->second) ? std::next(it) : lookup.erase(it);
        // The next search starts again at 257 and fills the gaps from the bottom.
        last_assigned = 256;
    }
    // True when no entry on the code's way back to its first byte is free.
    bool whole(uint16_t code) const
    {
        // The step limit ends the walk when a chain runs in a circle. That can happen after a
        // clear: the code just sent may be freed and its slot handed straight to the entry built
        // on it, which then is its own parent.
        for (int steps = 0; code > 256; ++steps) {
            if (parent[code] == shrink_free || steps > shrink_table) return false;
            code = parent[code];
        }
        return true;
    }
    // The entry the decoder makes on the code after `previous`: previous's
    // string and the first byte of the next one.
    void add(uint16_t previous, uint8_t next_first)
    {
        const int code = next_free();
        if (code >= shrink_table) return;
        // Must be found out before the slot is filled, because the new slot can be the freed slot
        // of previous itself and would then no longer look free.
        const bool orphan = !whole(previous);
        parent[code] = previous;
        value[code] = next_first;
        last_assigned = code;
        // An orphan still takes its slot, as it does in the decoder, but stays out of the lookup
        // because its string cannot be followed back to a first byte.
        if (!orphan) lookup[static_cast<uint32_t>(previous) << 8 | next_first] = static_cast<uint16_t>(code);
    }
};

// --- Huffman lengths and Shannon-Fano codes for implode --------------------------

std::vector<int> code_lengths(std::vector<uint32_t> freq)
{
    // Builds a Huffman tree and reads each symbol's depth as its code length. If a code comes out
    // longer than 16 bits, the weights are halved and the tree built again; this ends, since the
    // weights even out at the latest when all have reached 0.
    for (;;) {
        const int n = static_cast<int>(freq.size());
        using Node = std::pair<uint64_t, int>;
        std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
        // Holds the parent of every node: n leaves and n - 1 joins fit in 2n, and the root keeps
        // -1, which ends the walk up.
        std::vector<int> up(2 * n, -1);
        // The extra 1 gives unused symbols a weight as well. Each symbol then gets a code, as the
        // stored tree has no way to write a length of 0.
        for (int i = 0; i < n; ++i) queue.push({freq[i] + 1, i});
        int next = n;
        while (queue.size() > 1) {
            Node a = queue.top();
            queue.pop();
            Node b = queue.top();
            queue.pop();
            up[a.second] = up[b.second] = next;
            queue.push({a.first + b.first, next++});
        }
        std::vector<int> lengths(n);
        int longest = 0;
        for (int i = 0; i < n; ++i) {
            int depth = 0;
            for (int k = i; up[k] != -1; k = up[k]) ++depth;
            lengths[i] = depth;
            longest = std::max(longest, depth);
        }
        if (longest <= 16) return lengths;
        for (uint32_t& f : freq) f /= 2;
    }
}

// Codes in the order the format gives them out: by ascending length (ties
// in symbol order), from the last one up; the top `length` bits count.
std::vector<uint16_t> shannon_fano_codes(const std::vector<int>& lengths)
{
    const int n = static_cast<int>(lengths.size());
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return lengths[a] < lengths[b]; });
    std::vector<uint16_t> codes(n);
    // Codes are kept left-aligned in 16 bits, and each step adds one unit at the length of the
    // code before. Lengths 1, 2, 2 give symbol 2 the code 0x0000, symbol 1 0x4000 and symbol 0
    // 0x8000: in bits 00, 01 and 1.
    uint32_t code = 0, increment = 0;
    int last = 0;
    for (int i = n - 1; i >= 0; --i) {
        code += increment;
        if (lengths[order[i]] != last) {
            last = lengths[order[i]];
            increment = 1u << (16 - last);
        }
        codes[order[i]] = static_cast<uint16_t>(code);
    }
    return codes;
}

// Sends the code's top bit first, one bit at a time, because a single put would send the low bit
// first.
void put_code(Bit_writer& out, uint16_t code, int length)
{
    for (int b = 0; b < length; ++b) out.put(code >> (15 - b) & 1, 1);
}

// Stores the lengths as runs, one byte each: run less one in the high four bits, length less one
// in the low four. 64 lengths of 6 make four bytes of 0xF5, after a count byte of 3. Lengths must
// be 1 to 16.
void put_tree(Bit_writer& out, const std::vector<int>& lengths)
{
    Bytes runs;
    for (std::size_t i = 0; i < lengths.size();) {
        std::size_t run = 1;
        while (i + run < lengths.size() && run < 16 && lengths[i + run] == lengths[i]) ++run;
        runs.push_back(static_cast<uint8_t>((run - 1) << 4 | (lengths[i] - 1)));
        i += run;
    }
    out.put(static_cast<uint32_t>(runs.size() - 1), 8);
    for (uint8_t r : runs) out.put(r, 8);
}

// A length of 0 means that nothing was found; the distance counts back from the current position,
// with 1 for the byte just before.
struct Match {
    std::size_t length = 0, distance = 0;
};

// Longest earlier match at `at` within `window`, at most `longest` long.
Match longest_match(const Bytes& data, std::size_t at, std::size_t window, std::size_t longest,
                    const std::vector<std::vector<std::size_t>>& chains)
{
    Match best;
    if (at + 3 > data.size()) return best;
    // Different triples can share a chain, so a candidate is only a hint and the bytes are
    // compared below. A match shorter than three bytes can therefore come back, and callers check
    // the length.
    const uint32_t key = (data[at] << 16 | data[at + 1] << 8 | data[at + 2]) % chains.size();
    const auto& chain = chains[key];
    int tried = 0;
    // Goes from the newest position to the oldest and gives up after 512 tries, which bounds the
    // time spent on long runs of one byte.
    for (auto it = chain.rbegin(); it != chain.rend() && tried < 512; ++it, ++tried) {
        const std::size_t from = *it;
        if (from >= at) continue;
        // Positions are chained in rising order, so every one after this is further away still.
        if (at - from > window) break;
        std::size_t n = 0;
        while (at + n < data.size() && n < longest && data[from + n] == data[at + n]) ++n;
        // Only a longer match replaces the best, so among equal lengths the nearest wins. A match
        // may run on past the current position into its own output, as in a run of one byte.
        if (n > best.length) best = {n, at - from};
    }
    return best;
}

// Callers add every position they pass, including those inside a match, and only after searching
// there. The last two bytes of the data start no triple and are left out.
void chain_position(const Bytes& data, std::size_t at, std::vector<std::vector<std::size_t>>& chains)
{
    if (at + 3 <= data.size())
        chains[(data[at] << 16 | data[at + 1] << 8 | data[at + 2]) % chains.size()].push_back(at);
}

}  // namespace

// Extends the current string as long as the table knows it, then sends its code and adds the
// string plus the next byte. For aaaa the codes are 97, 257, 97: entry 257 (aa) is used right
// after it is made. The last code is sent without being counted in the stats.
Bytes shrink_encode(const Bytes& data, Encoder_stats& stats)
{
    Shrinker s;
    s.parent.fill(shrink_free);
    // Single bytes get a parent that is not the free mark; 256 ends every chain.
    for (int c = 0; c < 256; ++c) s.parent[c] = 256;
    if (data.empty()) return {};
    uint16_t w = data[0];
    for (std::size_t i = 1; i < data.size(); ++i) {
        const uint8_t c = data[i];
        auto found = s.lookup.find(static_cast<uint32_t>(w) << 8 | c);
        if (found != s.lookup.end()) {
            w = found->second;
            continue;
        }
        s.emit(w, stats);
        ++(w < 256 ? stats.literals : stats.matches);
        // As packers did: thin the table out when it is full.
        if (s.next_free() >= shrink_table) s.partial_clear(stats);
        // Comes after the code is sent and after any clear, because the decoder fills the slot
        // only when it reads the code that follows.
        s.add(w, c);
        w = c;
    }
    s.emit(w, stats);
    return s.out.bytes;
}

// Works in two stages: matches and literals become a byte stream, then each byte is coded by its
// place among the usual followers of the byte before it. The index needs at most 32 followers to a
// set to stay within five bits.
Bytes reduce_encode(const Bytes& data, int factor, int max_followers, Encoder_stats& stats)
{
    const int mask = 0xFF >> factor;
    const std::size_t window = static_cast<std::size_t>(256) << factor;
    // The length field holds up to mask, one further byte adds up to 255, and 3 is the base.
    // Factor 1 has a mask of 127 and so reaches 385 bytes.
    const std::size_t longest = static_cast<std::size_t>(mask) + 255 + 3;
    Bytes symbols;
    std::vector<std::vector<std::size_t>> chains(65521);
    for (std::size_t i = 0; i < data.size();) {
        Match m = longest_match(data, i, window, longest, chains);
        const std::size_t high = m.length ? (m.distance - 1) >> 8 : 0;
        // Length 3 with no high distance bits would read as the plain 144.
        if (m.length >= 4 || (m.length == 3 && high > 0)) {
            // With factor 2, 100 bytes from 300 back become 144, 127, 34, 43: distance less one is
            // 299, giving high part 1 and low byte 43, and the extra 97 fills the mask of 63 and
            // leaves 34.
            const std::size_t extra = m.length - 3;
            symbols.push_back(144);
            if (extra < static_cast<std::size_t>(mask)) {
                symbols.push_back(static_cast<uint8_t>(high << (8 - factor) | extra));
            } else {
                // A full length field tells the decoder that another byte follows, so an extra of
                // exactly mask also needs one, with the value 0.
                symbols.push_back(static_cast<uint8_t>(high << (8 - factor) | mask));
                symbols.push_back(static_cast<uint8_t>(extra - mask));
                ++stats.long_matches;
            }
            symbols.push_back(static_cast<uint8_t>((m.distance - 1) & 0xFF));
            ++stats.matches;
            for (std::size_t k = 0; k < m.length; ++k) chain_position(data, i + k, chains);
            i += m.length;
        } else {
            symbols.push_back(data[i]);
            // 144 opens a match, so a plain 144 is followed by 0 to tell them apart.
            if (data[i] == 144) {
                symbols.push_back(0);
                ++stats.escapes;
            }
            ++stats.literals;
            chain_position(data, i, chains);
            ++i;
        }
    }
    // Follower sets: the most frequent successors of each symbol.
    std::vector<std::vector<uint8_t>> sets(256);
    {
        std::vector<std::array<uint32_t, 256>> counts(256);
        // The byte before the first one counts as 0, here and in the coding pass below; both must
        // start alike.
        uint8_t last = 0;
        for (uint8_t s : symbols) {
            ++counts[last][s];
            last = s;
        }
        for (int j = 0; j < 256; ++j) {
            std::vector<int> byte_order;
            for (int b = 0; b < 256; ++b)
                if (counts[j][b]) byte_order.push_back(b);
            std::stable_sort(byte_order.begin(), byte_order.end(),
                             [&](int a, int b) { return counts[j][a] > counts[j][b]; });
            for (int k = 0; k < static_cast<int>(byte_order.size()) && k < max_followers; ++k)
                sets[j].push_back(static_cast<uint8_t>(byte_order[k]));
        }
    }
    Bit_writer out;
    // The sets go out from symbol 255 down to 0, each a six-bit size and then its bytes. Even
    // empty data gives 192 bytes.
    for (int j = 255; j >= 0; --j) {
        out.put(static_cast<uint32_t>(sets[j].size()), 6);
        for (uint8_t b : sets[j]) out.put(b, 8);
    }
    uint8_t last = 0;
    for (uint8_t s : symbols) {
        const auto& set = sets[last];
        // Without followers there is no flag bit, just the plain byte.
        if (set.empty()) {
            out.put(s, 8);
        } else {
            auto at = std::find(set.begin(), set.end(), s);
            if (at == set.end()) {
                out.put(1, 1);
                out.put(s, 8);
            } else {
                // The index width is the fewest bits that hold the set's size, but at least one: a
                // set of 5 takes 3 bits, and a set of 1 still takes 1.
                int bits = 1;
                while ((1u << bits) < set.size()) ++bits;
                out.put(0, 1);
                out.put(static_cast<uint32_t>(at - set.begin()), bits);
                ++stats.follower_hits;
            }
        }
        last = s;
    }
    return out.bytes;
}

// Runs in two passes, since the trees stand before the data and depend on counts of all tokens.
// Without a literal tree, literals are plain bytes and the shortest match drops from 3 to 2.
Bytes implode_encode(const Bytes& data, bool window_8k, bool literal_tree, Encoder_stats& stats)
{
    // The distance code has 64 symbols for the high part, so 7 low bits reach 8192 back and 6
    // reach 4096.
    const int low_bits = window_8k ? 7 : 6;
    const std::size_t window = window_8k ? 8192 : 4096;
    const std::size_t minimum = literal_tree ? 3 : 2;
    const std::size_t longest = minimum + 63 + 255;
    struct Token {
        bool literal;
        uint8_t byte;
        std::size_t length, distance;
    };
    std::vector<Token> tokens;
    std::vector<std::vector<std::size_t>> chains(65521);
    for (std::size_t i = 0; i < data.size();) {
        Match m = longest_match(data, i, window, longest, chains);
        // The chains are keyed on three bytes, so pairs are looked for directly, nearest first and
        // at most 512 back.
        if (m.length < minimum && !literal_tree && i + 2 <= data.size() && i >= 1) {
            // Two-byte matches exist only without a literal tree.
            for (std::size_t d = 1; d <= std::min<std::size_t>(i, 512); ++d)
                if (data[i - d] == data[i] && data[i - d + 1] == data[i + 1]) {
                    m = {2, d};
                    break;
                }
        }
        if (m.length >= minimum) {
            tokens.push_back({false, 0, m.length, m.distance});
            ++stats.matches;
            if (m.length - minimum >= 63) ++stats.long_matches;
            if (m.distance > 4096) ++stats.far_matches;
            for (std::size_t k = 0; k < m.length; ++k) chain_position(data, i + k, chains);
            i += m.length;
        } else {
            tokens.push_back({true, data[i], 0, 0});
            ++stats.literals;
            chain_position(data, i, chains);
            ++i;
        }
    }
    std::vector<uint32_t> literal_freq(256), length_freq(64), distance_freq(64);
    for (const Token& t : tokens) {
        if (t.literal) {
            ++literal_freq[t.byte];
        } else {
            // Symbol 63 stands for all lengths from 63 past the minimum up.
            ++length_freq[std::min<std::size_t>(t.length - minimum, 63)];
            ++distance_freq[(t.distance - 1) >> low_bits];
        }
    }
    const std::vector<int> literal_lengths = code_lengths(literal_freq);
    const std::vector<int> length_lengths = code_lengths(length_freq);
    const std::vector<int> distance_lengths = code_lengths(distance_freq);
    const std::vector<uint16_t> literal_codes = shannon_fano_codes(literal_lengths);
    const std::vector<uint16_t> length_codes = shannon_fano_codes(length_lengths);
    const std::vector<uint16_t> distance_codes = shannon_fano_codes(distance_lengths);
    Bit_writer out;
    if (literal_tree) put_tree(out, literal_lengths);
    put_tree(out, length_lengths);
    put_tree(out, distance_lengths);
    for (const Token& t : tokens) {
        if (t.literal) {
            out.put(1, 1);
            if (literal_tree)
                put_code(out, literal_codes[t.byte], literal_lengths[t.byte]);
            else
                out.put(t.byte, 8);
            continue;
        }
        out.put(0, 1);
        const std::size_t d = t.distance - 1;
        // The order is fixed: low distance bits, high distance code, length code, then any extra
        // byte.
        out.put(static_cast<uint32_t>(d & ((1u << low_bits) - 1)), low_bits);
        const std::size_t high = d >> low_bits;
        put_code(out, distance_codes[high], distance_lengths[high]);
        const std::size_t l = t.length - minimum;
        const std::size_t code = std::min<std::size_t>(l, 63);
        put_code(out, length_codes[code], length_lengths[code]);
        // A length 100 past the minimum goes out as symbol 63 and an extra byte of 37; exactly 63
        // past sends an extra 0.
        if (code == 63) out.put(static_cast<uint32_t>(l - 63), 8);
    }
    return out.bytes;
}

Bytes deflate_encode(const Bytes& data)
{
    z_stream z{};
    // The negative window size asks zlib for raw deflate data, without its header and checksum,
    // which is what a ZIP member holds.
    if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // Room for the worst case lets a single call with Z_FINISH take all the input; the buffer is
    // then cut to the bytes written.
    Bytes out(deflateBound(&z, data.size()) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Picks the encoder by ZIP method number and throws its stats away. Methods 2 to 5 are reduce
// factors 1 to 4; for implode, flag 2 selects the 8K window and flag 4 the literal tree. Other
// methods keep the data unpacked under the number given.
Fixture_member packed_member(const std::string& name, const Bytes& data, uint16_t method, uint16_t flags)
{
    Fixture_member m;
    m.name = name;
    m.method = method;
    m.flags = flags;
    m.data = data;
    Encoder_stats stats;
    switch (method) {
    case 0: m.packed = data; break;
    case 1: m.packed = shrink_encode(data, stats); break;
    case 2:
    case 3:
    case 4:
    case 5: m.packed = reduce_encode(data, method - 1, 32, stats); break;
    case 6: m.packed = implode_encode(data, flags & 2, flags & 4, stats); break;
    case 8: m.packed = deflate_encode(data); break;
    default: m.packed = data; break;
    }
    return m;
}

// Low byte first, as ZIP stores its numbers; bits above the sixteenth are dropped.
static void put16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

static void put32(Bytes& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Writes each member's local header and data while collecting its directory entry on the side,
// then appends the directory and the end record. Sizes and CRC come from the member, so packed and
// data must belong together.
Bytes make_zip(const std::vector<Fixture_member>& members)
{
    Bytes zip, directory;
    const uint16_t time = 23 << 11 | 5 << 5 | 10, date = 16 << 9 | 3 << 5 | 14;  // 03-14-96 23:05
    for (const Fixture_member& m : members) {
        uint32_t crc = static_cast<uint32_t>(crc32(0, m.data.data(), static_cast<uInt>(m.data.size())));
        // One flipped bit is enough for the check to fail while the data still unpacks.
        if (m.wrong_crc) crc ^= 0x00010000;
        // Must be taken before the header is appended, as the directory points at the header's
        // first byte.
        const uint32_t offset = static_cast<uint32_t>(zip.size());
        const uint16_t needed = m.method == 8 ? 20 : 10;
        put32(zip, 0x04034b50);
        put16(zip, needed);
        put16(zip, m.flags);
        put16(zip, m.method);
        put16(zip, time);
        put16(zip, date);
        put32(zip, crc);
        put32(zip, static_cast<uint32_t>(m.packed.size()));
        put32(zip, static_cast<uint32_t>(m.data.size()));
        put16(zip, static_cast<uint32_t>(m.name.size()));
        put16(zip, 0);
        zip.insert(zip.end(), m.name.begin(), m.name.end());
        zip.insert(zip.end(), m.packed.begin(), m.packed.end());

        put32(directory, 0x02014b50);
        put16(directory, m.made_by);
        put16(directory, needed);
        put16(directory, m.flags);
        put16(directory, m.method);
        put16(directory, time);
        put16(directory, date);
        put32(directory, crc);
        put32(directory, static_cast<uint32_t>(m.packed.size()));
        put32(directory, static_cast<uint32_t>(m.data.size()));
        put16(directory, static_cast<uint32_t>(m.name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, m.external_attributes);
        put32(directory, offset);
        directory.insert(directory.end(), m.name.begin(), m.name.end());
    }
    const uint32_t directory_offset = static_cast<uint32_t>(zip.size());
    zip.insert(zip.end(), directory.begin(), directory.end());
    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, static_cast<uint32_t>(members.size()));
    put16(zip, static_cast<uint32_t>(members.size()));
    put32(zip, static_cast<uint32_t>(directory.size()));
    put32(zip, directory_offset);
    put16(zip, 0);
    return zip;
}

// Writes count stored members that share the same data. The names are asked for twice, once for
// the headers and once for the directory, so name_of must give the same answer for the same index.
bool write_stored_zip(const std::string& path, std::size_t count,
                      const std::function<std::string(std::size_t)>& name_of, const Bytes& data)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const uint16_t time = 23 << 11 | 5 << 5 | 10, date = 16 << 9 | 3 << 5 | 14;
    const uint32_t crc = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
    const uint32_t size = static_cast<uint32_t>(data.size());
    bool ok = true;
    // After one failed write the rest are skipped, and the result is false at the end.
    auto put = [&](const Bytes& b) { ok = ok && std::fwrite(b.data(), 1, b.size(), f) == b.size(); };
    // The fields both headers share, from the version needed on.
    auto common = [&](Bytes& b, const std::string& name) {
        put16(b, 10);
        put16(b, 0);
        put16(b, 0);
        put16(b, time);
        put16(b, date);
        put32(b, crc);
        put32(b, size);
        put32(b, size);
        put16(b, static_cast<uint32_t>(name.size()));
        put16(b, 0);
    };
    uint64_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = name_of(i);
        Bytes b;
        put32(b, 0x04034b50);
        common(b, name);
        b.insert(b.end(), name.begin(), name.end());
        b.insert(b.end(), data.begin(), data.end());
        put(b);
        at += b.size();
    }
    const uint64_t directory_offset = at;
    uint32_t local = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = name_of(i);
        Bytes b;
        put32(b, 0x02014b50);
        put16(b, 20);
        common(b, name);
        put16(b, 0);
        put16(b, 0);
        put16(b, 0);
        put32(b, 0x20);
        put32(b, local);
        b.insert(b.end(), name.begin(), name.end());
        put(b);
        at += b.size();
        // Recomputes where the next local header starts: 30 fixed bytes, the name and the data.
        local += static_cast<uint32_t>(30 + name.size() + data.size());
    }
    Bytes end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, static_cast<uint32_t>(count));
    put16(end, static_cast<uint32_t>(count));
    put32(end, static_cast<uint32_t>(at - directory_offset));
    put32(end, static_cast<uint32_t>(directory_offset));
    put16(end, 0);
    put(end);
    // The file is closed whatever happened before. More than 65535 members, or offsets beyond 32
    // bits, also give false, though the file has been written by then.
    return std::fclose(f) == 0 && ok && count <= 0xFFFF && at <= 0xFFFFFFFFu;
}

// Mixes words and escape sequences (70 in 100), single random bytes (15), runs of 3 to 402 equal
// bytes (8) and far copies (7). A far copy drawn before 8000 bytes exist adds nothing and the loop
// draws again.
Bytes sample_art(std::size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    static const char* const words[] = {
        "\x1b[1;35m", "\x1b[0m", "\x1b[44m", "\xdb\xdb\xdb", "\xb0\xb1\xb2",     "VORTEQ ",
        "ansi ",      "pack ",   "\r\n",     "   ",          "\xc4\xc4\xc4\xc4", "greets ",
        "to ",        "all ",    "\x90",     "\x1b[2J",
    };
    Bytes out;
    while (out.size() < size) {
        const uint32_t pick = random() % 100;
        if (pick < 70) {
            const char* w = words[random() % (sizeof words / sizeof *words)];
            out.insert(out.end(), w, w + std::char_traits<char>::length(w));
        } else if (pick < 85) {
            out.push_back(static_cast<uint8_t>(random()));
        } else if (pick < 93) {
            out.insert(out.end(), 3 + random() % 400, static_cast<uint8_t>("#=*- "[random() % 5]));
        } else if (out.size() >= 8000) {
            // A stretch from 4K to 8K back, which only the larger window
            // reaches; only once that much art is there to copy from.
            const std::size_t back = 4200 + random() % 3800;
            // The distance is 4200 to 7999, so the start is inside the data, and at most 319 bytes
            // are copied, so the source ends before the copy begins.
            const std::size_t from = out.size() - back;
            const std::size_t length = 20 + random() % 300;
            for (std::size_t k = 0; k < length; ++k) out.push_back(out[from + k]);
        }
    }
    // The last piece usually runs over the size and is cut here.
    out.resize(size);
    return out;
}

// Alternates art of 2000 to 7999 bytes with 1000 to 8999 bytes of noise drawn from 40 values, so
// the statistics keep changing along the data.
Bytes noisy_art(std::size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes out;
    while (out.size() < size) {
        const Bytes art = sample_art(2000 + random() % 6000, random());
        out.insert(out.end(), art.begin(), art.end());
        for (uint32_t n = 1000 + random() % 8000; n > 0; --n)
            out.push_back(static_cast<uint8_t>(random() % 40 + 'A'));
    }
    out.resize(size);
    return out;
}

Bytes as_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
