// Generated ANSI files with the make-up of a pack's art, for benchmarks and
// for tests that must see the same bytes on every run: every byte comes from
// the seed alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Scene_file {
    std::string name;  // 8.3, e.g. "SC000017.ANS" (art) or "SC000018.ASC" (text)
    std::string bytes;
};

// Colour art as drawn in the editors of the time: an SGR before most runs of
// cells, ESC[nC over blank runs, blocks, shades, line drawing and lettering,
// rows of 80 cells that as often wrap without CR LF as end in one, taller
// than a screen so it scrolls, ending in 1Ah and a SAUCE record. About
// `bytes` long (within a row's worth).
std::string scene_art(uint32_t seed, std::size_t bytes);
// Plain text as in an info file: lines of 0-79 characters with CR LF, a few
// highlights and rules, ending in 1Ah.
std::string scene_text(uint32_t seed, std::size_t bytes);
// A pack's worth: `count` files of 0.5-150 KB (most small, a few large,
// spread evenly on a log scale), about four in five art, the rest text.
std::vector<Scene_file> scene_corpus(uint32_t seed, int count);
