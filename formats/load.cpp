// A whole file to a picture: record, format, reader, then what the record
// asks of the picture.
#include "formats/formats.h"

#include <cstring>

#include "formats/fonts.h"

namespace {

enum : uint8_t { type_character = 1, type_binary_text = 5 };

bool vga_font_name(const std::string& name)
{
    return name.empty() || name == "IBM VGA" || name == "IBM VGA 437";
}

}  // namespace

void apply_sauce_font(const std::string& asked, Picture_font& font, int& letter_spacing,
                      std::vector<std::string>& warnings)
{
    font.name = "IBM VGA";
    if (vga_font_name(asked)) return;
    const Bitmap_font* f = font_for_sauce_name(asked);
    if (!f) {
        warnings.push_back("the font " + asked + " is not here; drawn in IBM VGA");
        return;
    }
    font.name = asked;
    font.height = f->height;
    font.glyphs = 256;
    font.bitmaps.assign(f->glyphs, f->glyphs + std::size_t{256} * f->height);
    font.code_points = f->code_points;
    // Amiga fonts stand 8 dots apart; the IBM ones keep the record's spacing (9 unless it says 8).
    if (f->amiga)
        letter_spacing = 8;
    else if (letter_spacing == 0)
        letter_spacing = 9;
}

Loaded_art load_art(const uint8_t* bytes, std::size_t size, std::string_view name)
{
    Loaded_art art;
    art.sauce = sauce_read(bytes, size, art.warnings);
    const std::size_t data_size = art.sauce ? art.sauce->data_size : size;
    const Sauce_record* s = art.sauce ? &*art.sauce : nullptr;
    art.format = detect_format(bytes, data_size, s, name);
    Picture pic;
    switch (art.format) {
    case Art_format::ansi:
    case Art_format::ascii: return art;
    case Art_format::xbin: pic = read_xbin(bytes, data_size); break;
    case Art_format::binary_text:
        pic = read_binary_text(bytes, data_size, s && s->data_type == type_binary_text ? sauce_width(*s) : 0);
        break;
    case Art_format::adf: pic = read_adf(bytes, data_size); break;
    case Art_format::idf: pic = read_idf(bytes, data_size); break;
    case Art_format::pcboard: pic = read_pcboard(bytes, data_size); break;
    case Art_format::tundra: pic = read_tundra(bytes, data_size); break;
    }
    // The flags of text art (character data and binary text); an XBin says
    // its own, an ADF or IDF is always in iCE colours.
    if (s && (s->data_type == type_character || s->data_type == type_binary_text)) {
        if (sauce_ice(*s)) pic.ice = true;
        if (sauce_spacing(*s) == Sauce_spacing::eight) pic.letter_spacing = 8;
        if (sauce_spacing(*s) == Sauce_spacing::nine) pic.letter_spacing = 9;
        pic.aspect = sauce_aspect(*s);
    }
    if (pic.font.bitmaps.empty())
        apply_sauce_font(s ? s->font_name : "", pic.font, pic.letter_spacing, pic.warnings);
    // Blinking cells show in their shown phase: the background of bits 4-6.
    if (!pic.ice && !pic.true_colour) {
        bool any = false;
        for (const Text_cell& c : pic.cells) any = any || (c.bg & 8);
        if (any) {
            pic.blinking.resize(pic.cells.size());
            for (std::size_t i = 0; i < pic.cells.size(); ++i) pic.blinking[i] = (pic.cells[i].bg & 8) != 0;
        }
        for (Text_cell& c : pic.cells) c.bg &= 7;
    }
    for (std::string& w : pic.warnings) art.warnings.push_back(std::move(w));
    pic.warnings.clear();
    art.picture = std::move(pic);
    return art;
}
