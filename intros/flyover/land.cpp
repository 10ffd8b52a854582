// The demo terrain: a winding valley with a blue river along the flight
// path (the camera follows the ground at columns 22 and 28), ridged
// mountains on both sides. Heights are colours too: 1-127 are greys,
// 20 is the blue of the river and 128 is never used.
//
// Only integer hashing and the four arithmetic operations on doubles are
// used (no libm), so every build writes the same bytes.
#include "intros/flyover/land.h"

#include <algorithm>
#include <cstdint>

constexpr int columns = 80;
constexpr int rows = 200;
constexpr uint32_t seed = 0x5EED3A11u;
constexpr int river_colour = 20;

static uint32_t mix(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// A value in [0, 1) for a lattice point of one noise layer.
static double lattice(int x, int y, uint32_t layer)
{
    uint32_t h = mix(static_cast<uint32_t>(x) * 0x9E3779B1u ^ mix(static_cast<uint32_t>(y) + seed) ^
                     (layer * 0x85EBCA77u));
    return (h >> 8) / 16777216.0;
}

static double smooth(double t) { return t * t * (3.0 - 2.0 * t); }

static int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Value noise with lattice cells of cell_x by cell_y map squares, in [0, 1).
static double value_noise(int x, int y, int cell_x, int cell_y, uint32_t layer)
{
    int gx = floor_div(x, cell_x);
    int gy = floor_div(y, cell_y);
    double fx = smooth(static_cast<double>(x - gx * cell_x) / cell_x);
    double fy = smooth(static_cast<double>(y - gy * cell_y) / cell_y);
    double a = lattice(gx, gy, layer);
    double b = lattice(gx + 1, gy, layer);
    double c = lattice(gx, gy + 1, layer);
    double d = lattice(gx + 1, gy + 1, layer);
    double top = a + (b - a) * fx;
    double bottom = c + (d - c) * fx;
    return top + (bottom - top) * fy;
}

// Octaves of value noise, each half the size and weight of the one before.
static double fractal(int x, int y, int cell, int octaves, uint32_t layer)
{
    double sum = 0.0;
    double weight = 1.0;
    double total = 0.0;
    for (int o = 0; o < octaves && cell >= 1; ++o) {
        sum += weight * value_noise(x, y, cell, cell, layer + static_cast<uint32_t>(o));
        total += weight;
        weight *= 0.5;
        cell /= 2;
    }
    return sum / total;
}

// Ridged octaves: sharp crests where the noise crosses its middle.
static double ridged(int x, int y, int cell, int octaves, uint32_t layer)
{
    double sum = 0.0;
    double weight = 1.0;
    double total = 0.0;
    for (int o = 0; o < octaves && cell >= 1; ++o) {
        double n = value_noise(x, y, cell, cell, layer + static_cast<uint32_t>(o));
        double ridge = 1.0 - 2.0 * (n < 0.5 ? 0.5 - n : n - 0.5);
        sum += weight * ridge * ridge;
        total += weight;
        weight *= 0.5;
        cell /= 2;
    }
    return sum / total;
}

static double clamp01(double t) { return t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t); }

// The valley's middle for a map row: it winds slowly around column 25.
static double valley_centre(int row)
{
    return 25.0 + 18.0 * (value_noise(row, 0, 48, 1, 900) - 0.5) +
           6.0 * (value_noise(row, 0, 17, 1, 901) - 0.5);
}

void generate_land(uint8_t* heights)
{
    for (int r = 0; r < rows; ++r) {
        double centre = valley_centre(r);
        for (int c = 0; c < columns; ++c) {
            double across = (c < centre ? centre - c : c - centre);
            // 0 on the valley floor, 1 on the open mountainside.
            double slope = smooth(clamp01((across - 4.0) / 22.0));
            double floor_height = 34.0 + 10.0 * fractal(c, r, 16, 3, 100);
            // The banks fall towards the river.
            double bank = smooth(clamp01((across - 1.0) / 6.0));
            floor_height = 23.0 + (floor_height - 23.0) * bank;
            double mountains = 20.0 + 48.0 * ridged(c, r, 20, 4, 200) + 10.0 * fractal(c, r, 8, 2, 300);
            double h = floor_height + (mountains - floor_height) * slope;
            // Fine grain so slopes read as rock rather than bands of grey.
            h += 6.0 * (value_noise(c, r, 3, 2, 400) - 0.5);
            int height = static_cast<int>(h + 0.5);
            height = std::clamp(height, 1, 127);
            if (height == river_colour) height = river_colour + 1;
            if (across < 1.6) height = river_colour;
            heights[r * columns + c] = static_cast<uint8_t>(height);
        }
    }
}
