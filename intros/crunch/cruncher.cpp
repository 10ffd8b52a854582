// Packing a designed screen into a crunched stream at build time: the
// shortest one, or a longer one of a given length, each drawing the design
// exactly.
#include "intros/crunch/cruncher.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "intros/crunch/crunch.h"
#include "platform/machine/cp437.h"
#include "platform/machine/utf8.h"

// One piece of the stream and the equally exact ways to write it; the
// first is the shortest.
struct Token {
    // Never empty, and no way may be shorter than the first: crunch_design subtracts the first
    // one's size from the others' as unsigned numbers.
    std::vector<std::vector<uint8_t>> ways;
};

// Decodes one UTF-8 character from s at pos; false when malformed.
static bool next_utf8(const std::string& s, std::size_t& pos, char32_t& out)
{
    long u = utf8_decode(s, pos);
    if (u < 0) return false;
    out = static_cast<char32_t>(u);
    return true;
}

static int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parse_design(const std::string& text, Design& design, std::string& why)
{
    // Cells that the text leaves out keep these values, so rows shorter than 80 end in
    // grey-on-black blanks.
    std::memset(design.chars, ' ', sizeof design.chars);
    std::memset(design.attrs, 0x07, sizeof design.attrs);
    int legend[256];
    // -1 marks a letter without a colour. Space is given 07h up front, and a legend line cannot
    // redefine it.
    for (int& v : legend) v = -1;
    legend[uint8_t(' ')] = 0x07;

    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    bool have_screen = false, have_colours = false;
    std::size_t n = 0;
    auto where = [&](std::size_t i) { return "line " + std::to_string(i + 1) + ": "; };
    while (n < lines.size()) {
        const std::string& line = lines[n];
        if (line.empty() || line[0] == '#') {
            ++n;
        } else if (line == "legend") {
            ++n;
            // Only a section name ends the legend. It has to come before the colours section,
            // whose letters are looked up as they are read.
            while (n < lines.size() && lines[n] != "screen" && lines[n] != "colours") {
                const std::string& l = lines[n];
                if (!l.empty() && l[0] != '#') {
                    // The length is tested first so the indexing stays in range. Text after the
                    // second hex digit is ignored, which leaves room for a note.
                    if (l.size() < 4 || l[1] != ' ' || hex_value(l[2]) < 0 || hex_value(l[3]) < 0 ||
                        static_cast<uint8_t>(l[0]) >= 0x80 || l[0] == ' ') {
                        why = where(n) + "legend lines are \"L HH\"";
                        return false;
                    }
                    legend[static_cast<uint8_t>(l[0])] = hex_value(l[2]) * 16 + hex_value(l[3]);
                }
                ++n;
            }
        } else if (line == "screen" || line == "colours") {
            bool screen = line == "screen";
            // The last row sits at index n + 25, so that index must exist: a name on the first
            // line needs at least 26 lines in all.
            if (n + design_rows >= lines.size()) {
                why = where(n) + "a section needs 25 lines after its name";
                return false;
            }
            // These lines are taken as they stand: a # is a cell here, not a comment, and an empty
            // line leaves its row at the defaults.
            for (int row = 0; row < design_rows; ++row) {
                std::size_t i = n + 1 + row;
                const std::string& l = lines[i];
                std::size_t pos = 0;
                int col = 0;
                while (pos < l.size()) {
                    char32_t u = 0;
                    // Counts cells rather than bytes, since one character of the screen section
                    // may take several bytes of UTF-8.
                    if (col == design_columns) {
                        why = where(i) + "more than 80 cells";
                        return false;
                    }
                    int cell = row * design_columns + col;
                    if (screen) {
                        if (!next_utf8(l, pos, u)) {
                            why = where(i) + "bad UTF-8";
                            return false;
                        }
                        int c = unicode_to_cp437(u);
                        if (c < 0) {
                            why = where(i) + "character outside code page 437";
                            return false;
                        }
                        design.chars[cell] = static_cast<uint8_t>(c);
                    } else {
                        uint8_t letter = static_cast<uint8_t>(l[pos++]);
                        if (legend[letter] < 0) {
                            why = where(i) + "colour letter not in the legend";
                            return false;
                        }
                        design.attrs[cell] = static_cast<uint8_t>(legend[letter]);
                    }
                    ++col;
                }
            }
            (screen ? have_screen : have_colours) = true;
            n += 1 + design_rows;
        } else {
            why = where(n) + "expected \"legend\", \"screen\" or \"colours\"";
            return false;
        }
    }
    if (!have_screen || !have_colours) {
        why = "the design needs a screen and a colours section";
        return false;
    }
    return true;
}

bool cells_look_same(uint8_t ch_a, uint8_t attr_a, uint8_t ch_b, uint8_t attr_b)
{
    if (ch_a != ch_b) return false;
    // A blank shows only its background, so 07h and 8Fh are the same on a space while 07h and 17h
    // differ. The tokenizer uses this to join runs and save colour codes.
    if (ch_a == ' ') return (attr_a & 0x70) == (attr_b & 0x70);
    return attr_a == attr_b;
}

// Appends the colour codes that bring `attr` to what cell (c, want) needs.
static void change_attribute(std::vector<Token>& tokens, uint8_t& attr, uint8_t c, uint8_t want)
{
    // Colour codes have a single way, so they cannot absorb extra length.
    auto fixed = [&](uint8_t b) { tokens.push_back(Token{{{b}}}); };
    // Going from 0Fh to 1Eh emits 14 for the foreground and 17 for the background. A blank skips
    // the foreground, and the change waits for a character that shows it.
    if (c != ' ' && (attr & 0x0F) != (want & 0x0F)) fixed(want & 0x0F);
    if ((attr & 0x70) != (want & 0x70)) fixed(static_cast<uint8_t>(16 + ((want >> 4) & 7)));
    // Code 27 toggles blink rather than setting it, so it may be sent only when the bit differs.
    // The tracked attribute must then match the decoder's exactly: after a blank only the
    // background has changed.
    if (c != ' ' && (attr & 0x80) != (want & 0x80)) fixed(27);
    if (c == ' ')
        attr = static_cast<uint8_t>((attr & 0x8F) | (want & 0x70));
    else
        attr = want;
}

// k cells of character c (k <= 256) in every exact way worth having.
static Token cells_token(uint8_t c, int k)
{
    // The stream stores counts less one, so one byte covers 1 to 256 cells.
    uint8_t count = static_cast<uint8_t>(k - 1);
    std::vector<uint8_t> literal(static_cast<std::size_t>(k), c);
    // As a literal the decoder would take such a byte for a code, so a run is the only way to draw
    // it, even for one cell.
    if (c < 32) return Token{{{26, count, c}}};
    if (c == ' ') {
        if (k == 1) return Token{{literal, {25, 0}}};
        // A blank run of two cells also takes two bytes, so it would add no new length. Three
        // cells of another character are a single way for the same reason.
        if (k == 2) return Token{{literal}};
        return Token{{{25, count}, literal}};
    }
    // One cell takes 1 byte or 3, two cells take 2 or 3. From four cells on the run is the shorter
    // way and comes first.
    if (k <= 2) return Token{{literal, {26, count, c}}};
    if (k == 3) return Token{{literal}};
    return Token{{{26, count, c}, literal}};
}

static std::vector<Token> tokenize(const Design& d)
{
    std::vector<Token> tokens;
    // These two codes set the decoder to white on black, which is what `attr` starts from below.
    tokens.push_back(Token{{{15}}});
    tokens.push_back(Token{{{16}}});
    uint8_t attr = 0x0F;
    for (int row = 0; row < design_rows; ++row) {
        const uint8_t* ch = d.chars + row * design_columns;
        const uint8_t* at = d.attrs + row * design_columns;
        // Trailing black blanks are left out of the row proper, which is exact only on a screen
        // that starts out as black blanks.
        int end = design_columns;
        while (end > 0 && ch[end - 1] == ' ' && (at[end - 1] & 0x70) == 0) --end;
        for (int i = 0; i < end;) {
            // Runs stop at the row's end, so they are at most 80 cells and fit the one-byte count.
            int j = i + 1;
            while (j < end && cells_look_same(ch[i], at[i], ch[j], at[j])) ++j;
            change_attribute(tokens, attr, ch[i], at[i]);
            tokens.push_back(cells_token(ch[i], j - i));
            i = j;
        }
        int tail = design_columns - end;
        // Drawing the tail is optional, and possible only while the current background is black.
        // The empty first way costs nothing; five blanks can instead add 2 bytes as a run or 5 as
        // literals.
        if (tail > 0 && (attr & 0x70) == 0) {
            Token t{{{}}};
            for (auto& w : cells_token(' ', tail).ways) t.ways.push_back(w);
            tokens.push_back(t);
        }
        // Needed even after a full row: only this code moves the decoder's line start, from which
        // the next line break is counted.
        tokens.push_back(Token{{{24}}});
    }
    return tokens;
}

std::vector<uint8_t> crunch_design(const Design& design, std::size_t target_length, std::size_t& shortest)
{
    std::vector<Token> tokens = tokenize(design);
    shortest = 0;
    for (const Token& t : tokens) shortest += t.ways[0].size();
    // A target below the shortest length, 0 included, gives the shortest stream.
    std::size_t target = target_length > shortest ? target_length : shortest;
    std::size_t extra = target - shortest;
    // Beyond every longer choice together there is no answer; checking
    // first also keeps the table below small.
    std::size_t most = 0;
    for (const Token& t : tokens) {
        std::size_t longest = 0;
        for (const auto& w : t.ways) longest = std::max(longest, w.size() - t.ways[0].size());
        most += longest;
    }
    // An empty result means that no stream of exactly this length can be built.
    if (extra > most) return {};

    // Exact-sum choice over the tokens, fewest changed tokens first:
    // best[i][e] = changes needed in tokens i.. to add exactly e bytes.
    const int none = 1 << 28;
    std::size_t n = tokens.size();
    std::vector<std::vector<int>> best(n + 1, std::vector<int>(extra + 1, none));
    std::vector<std::vector<uint8_t>> pick(n, std::vector<uint8_t>(extra + 1, 0));
    // With no tokens left, only an addition of zero bytes is reachable. The loop below fills the
    // table backwards from here.
    best[n][0] = 0;
    for (std::size_t i = n; i-- > 0;) {
        const auto& ways = tokens[i].ways;
        for (std::size_t e = 0; e <= extra; ++e) {
            for (std::size_t w = 0; w < ways.size(); ++w) {
                std::size_t add = ways[w].size() - ways[0].size();
                // The size test has to come first, since e - add is unsigned and indexes the
                // table.
                if (add > e || best[i + 1][e - add] == none) continue;
                int cost = best[i + 1][e - add] + (w ? 1 : 0);
                // The strict comparison keeps the earlier way when costs are equal.
                if (cost < best[i][e]) {
                    best[i][e] = cost;
                    pick[i][e] = static_cast<uint8_t>(w);
                }
            }
        }
    }
    std::vector<uint8_t> out;
    // A length within the maximum can still be out of reach: one extra byte is impossible when
    // every longer way adds two or more.
    if (best[0][extra] == none) return out;
    std::size_t e = extra;
    // Walks forward through the picks. `e` is what the remaining tokens still have to add, and it
    // reaches 0 after the last one.
    for (std::size_t i = 0; i < n; ++i) {
        const auto& way = tokens[i].ways[pick[i][e]];
        e -= way.size() - tokens[i].ways[0].size();
        out.insert(out.end(), way.begin(), way.end());
    }
    return out;
}

bool stream_shows_design(const uint8_t* stream, std::size_t length, const Design& design, int& first_bad)
{
    uint8_t screen[text_screen_bytes];
    // The check starts from grey-on-black blanks, the same ground the tokenizer relies on when it
    // skips the end of a row.
    for (std::size_t i = 0; i < text_screen_bytes; i += 2) {
        screen[i] = ' ';
        screen[i + 1] = 0x07;
    }
    draw_crunched_screen(stream, length, screen);
    // -1 when everything matches; otherwise the first differing cell counted row by row, so 165 is
    // row 2, column 5, both from 0.
    first_bad = -1;
    for (int cell = 0; cell < design_rows * design_columns; ++cell) {
        if (!cells_look_same(screen[2 * cell], screen[2 * cell + 1], design.chars[cell],
                             design.attrs[cell])) {
            first_bad = cell;
            return false;
        }
    }
    return true;
}
