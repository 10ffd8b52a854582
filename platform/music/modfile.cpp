// MOD files written from songs: the 1084-byte header, patterns of four-byte
// notes, then the samples, as the player reads them.
#include "platform/music/modfile.h"

#include <algorithm>

namespace {
// ProTracker's periods for finetune 0, C-1 to B-3.
// clang-format off
constexpr int periods[36] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};
// clang-format on

void put_text(std::vector<uint8_t>& out, const std::string& text, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

void put_word(std::vector<uint8_t>& out, int value)
{
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
    out.push_back(static_cast<uint8_t>(value & 0xFF));
}
}  // namespace

int mod_period(int note) { return note >= 0 && note < 36 ? periods[note] : 0; }

int mod_note(const std::string& name)
{
    static const char* names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    if (name.size() != 3 || name[2] < '1' || name[2] > '3') return -1;
    for (int i = 0; i < 12; ++i)
        if (name.compare(0, 2, names[i]) == 0) return (name[2] - '1') * 12 + i;
    return -1;
}

std::vector<uint8_t> mod_bytes(const Mod_song& song)
{
    std::vector<uint8_t> out;
    put_text(out, song.title, 20);
    for (int i = 0; i < 31; ++i) {
        const Mod_sample* s = i < static_cast<int>(song.samples.size()) ? &song.samples[i] : nullptr;
        put_text(out, s ? s->name : "", 22);
        put_word(out, s ? static_cast<int>(s->data.size() / 2) : 0);
        out.push_back(0);  // finetune
        out.push_back(static_cast<uint8_t>(s ? std::clamp(s->volume, 0, 64) : 0));
        const bool looped = s && s->loop_length >= 2;
        put_word(out, looped ? s->loop_start / 2 : 0);
        put_word(out, looped ? s->loop_length / 2 : 1);
    }
    out.push_back(static_cast<uint8_t>(song.orders.size()));
    out.push_back(127);  // no restart position: back to the first
    int highest = 0;
    for (int i = 0; i < 128; ++i) {
        const int p = i < static_cast<int>(song.orders.size()) ? song.orders[i] : 0;
        highest = std::max(highest, p);
        out.push_back(static_cast<uint8_t>(p));
    }
    for (char c : std::string("M.K.")) out.push_back(static_cast<uint8_t>(c));
    // Every pattern up to the highest one ordered is stored.
    for (int p = 0; p <= highest; ++p) {
        static const Mod_pattern empty{};
        const Mod_pattern& pat = p < static_cast<int>(song.patterns.size()) ? song.patterns[p] : empty;
        for (const Mod_row& row : pat) {
            for (const Mod_note& n : row) {
                out.push_back(static_cast<uint8_t>((n.sample & 0xF0) | ((n.period >> 8) & 0x0F)));
                out.push_back(static_cast<uint8_t>(n.period & 0xFF));
                out.push_back(static_cast<uint8_t>(((n.sample & 0x0F) << 4) | (n.effect & 0x0F)));
                out.push_back(static_cast<uint8_t>(n.param & 0xFF));
            }
        }
    }
    // Lengths are counted in words: an odd last byte is left out.
    for (const Mod_sample& s : song.samples)
        for (std::size_t i = 0; i < s.data.size() / 2 * 2; ++i)
            out.push_back(static_cast<uint8_t>(s.data[i]));
    return out;
}
