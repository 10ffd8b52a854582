/*
 * Builds art files in memory and lays them out as a folder or a ZIP. The sample pack gets its
 * records and its XBin from the two builders above it, and its list of name and content pairs goes
 * unchanged to either the folder writer or the ZIP packer, so both layouts hold the same bytes.
 * Nothing is kept between calls.
 */
#include "tests/unit/gallery_fixtures.h"

#include <fstream>

#include "tests/unit/zip_fixtures.h"

// The header's extern declarations give these constants external linkage; without that include,
// const would keep them private to this source.
const char hostile_name[] = "<img src=x onerror=\"window.pwned=1\">'.ans";
// At 32 characters it fits the 35-byte title field uncut; a longer one would lose its closing tag.
const char hostile_title[] = "<b>x</b><script>pwned=1</script>";
const char long_name[] = "a very long name of a piece drawn in the summer of nineteen ninety six.ans";

std::string with_sauce(const std::string& data, const Sauce_fields& f)
{
    std::string out = data + "\x1a";
    if (!f.comments.empty()) {
        out += "COMNT";
        for (std::string line : f.comments) {
            line.resize(64, ' ');
            out += line;
        }
    }
    auto fixed = [&](std::string s, std::size_t n) {
        s.resize(n, ' ');
        out += s;
    };
    out += "SAUCE00";
    fixed(f.title, 35);
    fixed(f.author, 20);
    fixed(f.group, 20);
    fixed(f.date, 8);
    // Counts the art alone, without the 1Ah or the comments, and is written low byte first.
    const uint32_t size = static_cast<uint32_t>(data.size());
    for (int k = 0; k < 4; ++k) out += static_cast<char>(size >> (8 * k));
    out += static_cast<char>(f.data_type);
    out += static_cast<char>(f.file_type);
    for (uint16_t t : {f.tinfo1, f.tinfo2, uint16_t{0}, uint16_t{0}}) {
        out += static_cast<char>(t & 0xFF);
        out += static_cast<char>(t >> 8);
    }
    // One byte holds the count, so at most 255 comments can be recorded.
    out += static_cast<char>(f.comments.size());
    out += static_cast<char>(f.flags);
    out += std::string(22, '\0');
    return out;
}

// Flags of 0 mean no palette, no font and uncompressed cells, so the pairs follow the 11-byte
// header directly. Attribute 1Eh, for example, is colour 14 on 1.
std::string xbin_file(int width, int height, char glyph, uint8_t attr)
{
    std::string b = std::string("XBIN\x1a", 5);
    b += static_cast<char>(width & 0xFF);
    b += static_cast<char>(width >> 8);
    b += static_cast<char>(height & 0xFF);
    b += static_cast<char>(height >> 8);
    b += static_cast<char>(16);
    b += static_cast<char>(0);
    for (int i = 0; i < width * height; ++i) {
        b += glyph;
        b += static_cast<char>(attr);
    }
    return b;
}

Pack_files sample_pack()
{
    Sauce_fields credits;
    credits.title = hostile_title;
    credits.author = "Artist";
    credits.group = "Group of 96";
    credits.tinfo2 = 2;
    credits.comments = {"first comment line", "second & <last>"};
    Sauce_fields accented;
    accented.title = "Caf\x82";  // code page 437 e acute
    return {
        {"zeta.ans", "\x1b[5;31mblinking red\x1b[0m\r\nsecond line\r\nthird line\r\n"},
        {"Alpha.ANS", with_sauce("\x1b[1;33mAlpha\r\n\x1b[44m on blue\x1b[0m\r\n", credits)},
        {"FILE_ID.DIZ", "\x1b[1mA small pack\x1b[0m\r\nof art & <tests>\r\n"},
        {"pack.nfo", "the info file\r\n"},
        {"B.NFO", "another info file\r\n"},
        {"picture.xb", xbin_file(6, 3, 'X', 0x1E)},
        {"TUNE.MOD", std::string(1084, '\0') + "M.K."},
        {"SETUP.EXE", "MZ not a piece"},
        {"cafe.ans", with_sauce("caf\x82\r\n", accented)},
        {long_name, "long\r\n"},
        {hostile_name, "\x1b[32mhostile\x1b[0m\r\n"},
    };
}

void write_pack_folder(const std::filesystem::path& dir, const Pack_files& files)
{
    std::filesystem::create_directories(dir);
    for (const auto& [name, bytes] : files) {
        // Binary mode keeps the CR LF pairs and 1Ah bytes as they are on systems that translate
        // text files.
        std::ofstream out(dir / name, std::ios::binary);
        out << bytes;
    }
}

std::vector<uint8_t> pack_zip(const Pack_files& files, const std::string& folder)
{
    std::vector<Fixture_member> members;
    for (const auto& [name, bytes] : files) {
        Fixture_member m;
        // The folder is joined as given, so it must bring its own trailing slash.
        m.name = folder + name;
        m.data.assign(bytes.begin(), bytes.end());
        // A stored member's packed bytes are its data.
        m.packed = m.data;
        members.push_back(m);
    }
    return make_zip(members);
}
