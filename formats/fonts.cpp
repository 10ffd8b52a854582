/*
 * Finds a SAUCE name's font by a linear search of the generated table, and lists that table's
 * names through a span over a vector built once.
 */
#include "formats/fonts.h"

#include "formats/fonts_data.h"

#include <vector>

namespace {

const std::vector<std::string_view>& names()
{
    // Filled on the first call and kept until the program exits, so spans handed out earlier stay
    // valid.
    static const std::vector<std::string_view> list = [] {
        std::vector<std::string_view> v;
        for (std::size_t i = 0; i < generated_name_count; ++i) v.emplace_back(generated_names[i].name);
        return v;
    }();
    return list;
}

}  // namespace

const Bitmap_font* font_for_sauce_name(std::string_view name)
{
    // The field is padded to its 22 bytes with NULs, or blanks by some editors.
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.remove_suffix(1);
    for (std::size_t i = 0; i < generated_name_count; ++i)
        if (name == generated_names[i].name) return generated_names[i].font;
    return nullptr;
}

std::span<const std::string_view> sauce_font_names() { return names(); }
