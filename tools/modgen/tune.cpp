// The demo pack's tune: A minor on four channels (bass, lead, arpeggio
// chords, drums), every sample computed here, so every build writes the same
// module.
#include "tools/modgen/tune.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace {
// Computes six samples and fills four 64-row patterns, which demo_song returns as one Mod_song.
// Sample values come from sines, decays and seeded noise and pass through to_byte. Notes are
// placed by put, which replaces a whole cell, so when two calls hit the same row and channel the
// later one wins and their order matters. Bass and drums play throughout, the arpeggio joins in
// the second pattern and the melody in the last two.
constexpr double pi = 3.14159265358979323846;
// Bytes a second of a sample played at C-2.
constexpr double c2_rate = 3546894.6 / 428;

// Numbers start at 1 because 0 in a cell means no sample; the order must match song.samples in
// demo_song.
enum Sample_number { bass = 1, lead, chord, kick, snare, hat };
enum Channel { ch_bass, ch_lead, ch_chord, ch_drums };

int8_t to_byte(double v)
{
    // Clipping is symmetric, so -128 never occurs: 1.2 becomes 152 and is stored as 127.
    long b = std::lround(v * 127.0);
    return static_cast<int8_t>(b > 127 ? 127 : b < -127 ? -127 : b);
}

// One looped cycle of a sum of sine harmonics with the given weights.
Mod_sample cycle(const char* name, int length, const std::vector<double>& harmonics, int volume)
{
    // The loop covers the whole sample, so it must hold exactly one cycle. At C-2, 64 bytes sound
    // at about 129 Hz and 32 bytes at about 259 Hz, an octave higher.
    Mod_sample s{name, {}, volume, 0, length};
    for (int i = 0; i < length; ++i) {
        double v = 0.0;
        for (std::size_t h = 0; h < harmonics.size(); ++h)
            v += harmonics[h] * std::sin(2.0 * pi * static_cast<double>(h + 1) * i / length);
        s.data.push_back(to_byte(v));
    }
    return s;
}

// Plain noise from a fixed seed, so every build writes the same file.
double noise(uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    // The top 24 bits, 0 to 16777215, are mapped to -1 up to just under 1.
    return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
}

Mod_sample kick_drum()
{
    Mod_sample s{"kick", {}, 64, 0, 0};
    double phase = 0.0;
    for (int i = 0; i < 2400; ++i) {
        const double t = i / c2_rate;
        const double hz = 45.0 + 120.0 * std::exp(-t / 0.03);
        // The pitch falls from 165 Hz towards 45 Hz, so the phase is summed step by step;
        // multiplying the current hz by t would give the wrong sweep.
        phase += hz / c2_rate;
        s.data.push_back(to_byte(0.95 * std::sin(2.0 * pi * phase) * std::exp(-t / 0.12)));
    }
    return s;
}

Mod_sample snare_drum()
{
    Mod_sample s{"snare", {}, 52, 0, 0};
    uint32_t seed = 7;
    for (int i = 0; i < 2400; ++i) {
        const double t = i / c2_rate;
        // The tone fades twice as fast as the noise, so the hit ends as noise.
        const double v = 0.6 * noise(seed) * std::exp(-t / 0.07) +
                         0.45 * std::sin(2.0 * pi * 185.0 * t) * std::exp(-t / 0.035);
        s.data.push_back(to_byte(v));
    }
    return s;
}

Mod_sample hi_hat()
{
    Mod_sample s{"hat", {}, 30, 0, 0};
    uint32_t seed = 99;
    double last = 0.0;
    for (int i = 0; i < 700; ++i) {
        const double t = i / c2_rate;
        const double n = noise(seed);
        // Subtracting the previous value weakens the low frequencies and leaves a hiss. The
        // difference can approach 2, and 0.5 brings it back within 1.
        s.data.push_back(to_byte(0.8 * (n - last) * 0.5 * std::exp(-t / 0.018)));
        last = n;
    }
    return s;
}

void put(Mod_pattern& p, int row, Channel ch, int sample, const char* note, int effect = 0, int param = 0)
{
    // Without a note the period is 0, so a cell can carry an effect and leave the pitch alone.
    const int n = note ? mod_note(note) : -1;
    p[row][ch] = Mod_note{sample, n >= 0 ? mod_period(n) : 0, effect, param};
}

// A bar is 16 rows. The progression: Am, F, C, G.
struct Chord {
    const char* bass[4];  // root, root, octave, fifth
    const char* root;     // for the arpeggio, octave 2
    // Each hex digit is a step in semitones above the root: 0x47 on C-2 cycles through C, E and G.
    int arpeggio;         // 0x37 minor, 0x47 major
};
constexpr Chord chords[4] = {
    {{"A-1", "A-1", "A-2", "E-2"}, "A-2", 0x37},
    {{"F-1", "F-1", "F-2", "C-2"}, "F-2", 0x47},
    {{"C-1", "C-1", "C-2", "G-1"}, "C-2", 0x47},
    {{"G-1", "G-1", "G-2", "D-2"}, "G-1", 0x47},
};

void drums(Mod_pattern& p, int bar, bool fill)
{
    const int r = bar * 16;
    for (int row : {2, 6, 10, 14}) put(p, r + row, ch_drums, hat, "C-3");
    put(p, r + 0, ch_drums, kick, "C-2");
    put(p, r + 8, ch_drums, kick, "C-2");
    put(p, r + 4, ch_drums, snare, "C-2");
    put(p, r + 12, ch_drums, snare, "C-2");
    // Comes after the hi-hats so that the snare replaces the one on row 14.
    if (fill) {
        put(p, r + 13, ch_drums, snare, "D-2");
        put(p, r + 14, ch_drums, snare, "D-2");
        put(p, r + 15, ch_drums, snare, "E-2");
    } else {
        put(p, r + 11, ch_drums, kick, "C-2");
    }
}

void bassline(Mod_pattern& p, int bar)
{
    const int r = bar * 16;
    const Chord& c = chords[bar];
    // which picks from c.bass for each row: in the first bar row 6 plays A-2 and row 12 plays E-2.
    const int rows[7] = {0, 3, 6, 8, 11, 12, 14};
    const int which[7] = {0, 1, 2, 0, 1, 3, 2};
    for (int i = 0; i < 7; ++i) put(p, r + rows[i], ch_bass, bass, c.bass[which[i]]);
}

// The chord is struck on rows 0 and 8; the other rows repeat just the effect, which lasts only for
// the row that holds it.
void arpeggio(Mod_pattern& p, int bar)
{
    const int r = bar * 16;
    const Chord& c = chords[bar];
    for (int row = 0; row < 16; ++row)
        put(p, r + row, ch_chord, row % 8 == 0 ? chord : 0, row % 8 == 0 ? c.root : nullptr, 0x0, c.arpeggio);
}

// A melody: (row, note) pairs over the four bars; a long note gets a little
// vibrato after its first rows, and the last one is faded out.
void melody(Mod_pattern& p, const std::vector<std::pair<int, const char*>>& notes)
{
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const int row = notes[i].first;
        // Notes must be in rising row order; the last one lasts to the pattern's end at row 64.
        const int next = i + 1 < notes.size() ? notes[i + 1].first : 64;
        put(p, row, ch_lead, lead, notes[i].second);
        // Notes two rows apart get no vibrato, and a four-row note gets it on its last two rows.
        for (int r = row + 2; r < next; ++r) p[r][ch_lead] = Mod_note{0, 0, 0x4, 0x34};
        // Overwrites the vibrato just set. At speed 6 the slide takes 4 off on five ticks, 20 a
        // row, so the lead's volume of 44 reaches 0 in three rows.
        if (next == 64)
            for (int r = row + 1; r < 64; ++r) p[r][ch_lead] = Mod_note{0, 0, 0xA, 0x04};
    }
}

}  // namespace

Mod_song demo_song()
{
    Mod_song song;
    song.title = "vorteq: night shift";
    song.samples = {
        cycle("bass", 64, {0.55, 0.27, 0.16, 0.1, 0.05}, 60),
        cycle("lead", 32, {0.7, 0.12, 0.08, 0.0, 0.03}, 44),
        cycle("chord", 32, {0.5, 0.0, 0.17, 0.0, 0.1, 0.0, 0.07}, 26),
        kick_drum(),
        snare_drum(),
        hi_hat(),
    };
    song.patterns.resize(4);
    for (int pat = 0; pat < 4; ++pat) {
        Mod_pattern& p = song.patterns[pat];
        for (int bar = 0; bar < 4; ++bar) {
            drums(p, bar, bar == 3 && pat >= 2);
            bassline(p, bar);
            if (pat >= 1) arpeggio(p, bar);
        }
    }
    // Speed 6, 125 beats a minute: a row is 120 ms, the song 31 s.
    song.patterns[0][0][ch_bass].effect = 0xF;
    song.patterns[0][0][ch_bass].param = 6;
    melody(song.patterns[2], {{0, "A-2"},
                              {4, "C-3"},
                              {6, "B-2"},
                              {8, "A-2"},
                              {12, "E-2"},
                              {16, "F-2"},
                              {20, "A-2"},
                              {24, "C-3"},
                              {28, "A-2"},
                              {30, "G-2"},
                              {32, "E-2"},
                              {36, "G-2"},
                              {40, "C-3"},
                              {42, "D-3"},
                              {44, "E-3"},
                              {48, "D-3"},
                              {54, "B-2"},
                              {56, "G-2"}});
    melody(song.patterns[3], {{0, "E-3"},
                              {2, "D-3"},
                              {4, "C-3"},
                              {8, "A-2"},
                              {10, "C-3"},
                              {12, "E-3"},
                              {16, "F-3"},
                              {20, "E-3"},
                              {22, "D-3"},
                              {24, "C-3"},
                              {28, "A-2"},
                              {32, "G-2"},
                              {36, "C-3"},
                              {40, "E-3"},
                              {44, "G-3"},
                              {48, "D-3"},
                              {52, "B-2"},
                              {56, "G-2"},
                              {60, "A-2"}});
    song.orders = {0, 1, 2, 3};
    return song;
}
