// The catalogue of a pack: its pieces (a folder's files, or a ZIP's members
// read in memory), each with its real name, format, SAUCE record and size
// in cells, the info files first, the modules apart. Every browser of art
// reads a pack through this; it runs no machine and needs no host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "formats/sauce.h"

enum class Piece_kind {
    info,  // FILE_ID.DIZ or an .NFO: shown first
    art,   // anything drawn: the scene's formats, text, a file with a record
};

struct Piece {
    std::string name;  // the file's own name (no folder), UTF-8
    Piece_kind kind = Piece_kind::art;
    Art_format format = Art_format::ansi;
    std::optional<Sauce_record> sauce;
    std::vector<std::string> warnings;  // the record's and the reader's
    std::uint64_t size = 0;             // bytes
    // Size in cells as the record or the reader gives it (0 when only
    // playing tells: ANSI without a record); drawing fills in the rest.
    int width = 0;
    int height = 0;
    bool blinks = false;  // attribute bit 7 blinks somewhere (as far as known before drawing)
    std::vector<std::uint8_t> bytes;
};

struct Module {
    std::string name;
    std::uint64_t size = 0;
    std::vector<std::uint8_t> bytes;
};

struct Catalog {
    std::string source;               // the folder or archive as given
    std::string title;                // its name without folder or .ZIP
    std::vector<Piece> pieces;        // in order: FILE_ID.DIZ, the .NFOs, then by name (case-blind)
    std::vector<Module> modules;      // .MOD and the other trackers' songs, by name
    std::vector<std::string> others;  // files neither art nor music (programs, pictures), by name
    std::vector<std::string> notes;   // what was left out and why, one line each
};

// Files larger than this are listed among the others, not read.
constexpr std::uint64_t piece_size_max = 32u << 20;
// The most a pack's pieces may hold together; the rest are left out.
constexpr std::uint64_t catalog_bytes_max = 1024ull << 20;

// A folder's regular files (links and sub-folders left out, with a note), or
// a ZIP's members by their own names (a member whose name climbs out of its
// folder, a link, or a second member of a name already taken left out).
// False with `why` when the folder or archive cannot be read at all.
bool catalog_open(const std::string& path, Catalog& out, std::string& why);
// The same over files in memory, named; for archives' members and tests.
void catalog_add(Catalog& catalog, const std::string& name, std::vector<std::uint8_t> bytes);
// Sorts the pieces (info first, then by name) and the modules.
void catalog_sort(Catalog& catalog);

// The piece named `name` exactly, or null.
const Piece* catalog_find(const Catalog& catalog, const std::string& name);

// Code page 437 text (a record's fields) as UTF-8; control bytes as blanks.
std::string cp437_text(const std::string& cp437);
// A piece's text for reading on a page (FILE_ID.DIZ, an .NFO): its data
// only (the first 8 KB), escape sequences and control bytes dropped, code
// page 437 as UTF-8, trailing blank lines and blanks gone.
std::string info_text(const Piece& piece);
// CCYYMMDD as CCYY-MM-DD; anything else as it is.
std::string sauce_date_text(const std::string& date);

// The name a ZIP member stored as `stored` goes by in the catalogue (its own
// name, UTF-8, code page 437 converted); false when the catalogue leaves it
// out (a name climbing out of its folder, or with control characters).
bool catalog_name_of_member(const std::string& stored, std::string& name);
