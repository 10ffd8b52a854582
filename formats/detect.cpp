// Which reader a file needs: its signature, then its SAUCE record's types,
// then the extension of its name.
#include <cstring>

#include "formats/formats.h"

namespace {

// Tries the evidence in a fixed order and returns at the first match: leading bytes, the ADF
// layout check, the SAUCE types, then the extension. The SAUCE record may be null, and one whose
// types match no case falls through to the extension. A name that matches nothing ends as ANSI, so
// there is no failure result.
enum : uint8_t { type_character = 1, type_binary_text = 5, type_xbin = 6 };
enum : uint8_t { file_ascii = 0, file_ansi = 1, file_ansimation = 2, file_pcboard = 4, file_tundra = 8 };
// The same sum as header_size in formats/adf.cpp, 4289 bytes; if this were smaller, a file
// accepted here could be called cut short there.
constexpr std::size_t adf_header = 1 + 192 + 4096;

bool has(const uint8_t* data, std::size_t size, const char* sig, std::size_t n)
{
    return size >= n && std::memcmp(data, sig, n) == 0;
}

// ADF has no signature: version 1, then a palette of 6-bit values, and
// room for the font.
bool looks_adf(const uint8_t* data, std::size_t size)
{
    if (size < adf_header || data[0] != 1) return false;
    for (std::size_t i = 1; i <= 192; ++i)
        if (data[i] > 63) return false;
    return true;
}

std::string upper_extension(std::string_view name)
{
    // Folders go first, so the dot in "a.b/FILE" is not taken for an extension.
    const std::size_t slash = name.find_last_of('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // A leading dot does not count: ".ans" has no extension, while "A.ANS.txt" gives "TXT".
    if (dot == std::string_view::npos || dot == 0) return "";
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return ext;
}

}  // namespace

Art_format detect_format(const uint8_t* data, std::size_t size, const Sauce_record* sauce,
                         std::string_view name)
{
    if (has(data, size, "XBIN\x1a", 5)) return Art_format::xbin;
    // The literal is split because a hex escape takes every hex digit after it: "\x041.4" would
    // begin with 0x41, not 0x04 and '1'.
    if (has(data, size,
            "\x04"
            "1.4",
            4))
        return Art_format::idf;
    if (has(data, size, "\x18TUNDRA24", 9)) return Art_format::tundra;
    if (looks_adf(data, size)) return Art_format::adf;
    if (sauce) {
        if (sauce->data_type == type_xbin) return Art_format::xbin;
        if (sauce->data_type == type_binary_text) return Art_format::binary_text;
        if (sauce->data_type == type_character) {
            switch (sauce->file_type) {
            case file_ascii: return Art_format::ascii;
            case file_ansi:
            case file_ansimation: return Art_format::ansi;
            case file_pcboard: return Art_format::pcboard;
            case file_tundra: return Art_format::tundra;
            // Type 3 on "X.PCB", for example, still becomes PCBoard by its extension.
            default: break;
            }
        }
    }
    const std::string ext = upper_extension(name);
    if (ext == "XB") return Art_format::xbin;
    if (ext == "BIN") return Art_format::binary_text;
    if (ext == "ADF") return Art_format::adf;
    if (ext == "IDF") return Art_format::idf;
    if (ext == "PCB") return Art_format::pcboard;
    if (ext == "TND") return Art_format::tundra;
    if (ext == "ASC" || ext == "NFO" || ext == "DIZ" || ext == "TXT") return Art_format::ascii;
    return Art_format::ansi;
}

const char* format_name(Art_format f)
{
    switch (f) {
    case Art_format::ansi: return "ANSI";
    case Art_format::ascii: return "ASCII";
    case Art_format::xbin: return "XBin";
    case Art_format::binary_text: return "BinaryText";
    case Art_format::adf: return "ArtWorx ADF";
    case Art_format::idf: return "iCE Draw IDF";
    case Art_format::pcboard: return "PCBoard";
    case Art_format::tundra: return "TundraDraw";
    }
    // Reached only by a value with no case above.
    return "?";
}
