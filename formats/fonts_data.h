// The generated tables behind fonts.h (fontgen's output).
#pragma once

#include "formats/fonts.h"

struct Generated_name {
    const char* name;
    const Bitmap_font* font;
};

extern const Bitmap_font generated_fonts[];
extern const Generated_name generated_names[];
extern const std::size_t generated_name_count;
