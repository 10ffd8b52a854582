// Small packs for the gallery's tests: art with and without SAUCE records,
// an XBin, info files, a module, a long name and a hostile one, laid out as
// a folder or packed as a ZIP.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

struct Sauce_fields {
    std::string title, author, group, date = "19960704";
    uint8_t data_type = 1, file_type = 1;  // character data, ANSi
    uint16_t tinfo1 = 80, tinfo2 = 0;
    uint8_t flags = 0;
    std::vector<std::string> comments;
};

// DATA, then 1Ah, the COMNT block and the 128-byte record.
std::string with_sauce(const std::string& data, const Sauce_fields& f);
// An XBin of width x height cells in the default font and palette, every
// cell `glyph` in `attr`.
std::string xbin_file(int width, int height, char glyph, uint8_t attr);

using Pack_files = std::vector<std::pair<std::string, std::string>>;

// The names the tests look for.
extern const char hostile_name[];   // markup and a quote in a file's name
extern const char hostile_title[];  // markup in a record's title
extern const char long_name[];

// A pack of each kind of file: FILE_ID.DIZ, two .NFOs, ANSI with a record
// (hostile title), ANSI without one that blinks, an XBin, a tracker module,
// a program, a long name, a hostile name.
Pack_files sample_pack();

void write_pack_folder(const std::filesystem::path& dir, const Pack_files& files);
// The files as a ZIP of stored members, each under `folder` when given.
std::vector<uint8_t> pack_zip(const Pack_files& files, const std::string& folder = "");
