// The aliases handed out on one machine, shared by all its programs: a file
// kept with the machine, so the viewer, the interpreter, the archive tool and
// the intros name a file of a folder alike for the machine's life, whichever
// of them handed the alias out first.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>

#include "platform/dos/alias.h"

// The whole table: folder identity -> that folder's aliases.
using Alias_store = std::map<std::string, Dos_alias_table>;

// Bounds of the file. A table that would pass them takes nothing more: what a
// program hands out past them it keeps to itself, as before the table.
constexpr std::size_t alias_store_max_entries = 16384;
constexpr std::size_t alias_store_max_bytes = std::size_t{4} << 20;

// The machine's table file, or "" when this program has none (it runs
// outside any machine). Each floor's, picked by CMake: natively beside the
// machine's block in its private folder, in the page in the temporary folder
// that goes with every program of the page.
std::string alias_store_path();

// The table as its file's bytes, and back. Parsing is false for anything
// that is not a whole, well-formed table (cut short, another format, a
// binding that is no alias, an alias given twice in a folder, too big).
bool alias_store_parse(const std::string& bytes, Alias_store& store);
std::string alias_store_bytes(const Alias_store& store);

// The table of `folder` in the file at `path`, read under the file's lock.
// A file not made yet is an empty table. False, `table` empty, when the file
// cannot be used (bad, not a regular file of this user, unreadable).
bool alias_store_read(const std::string& path, const std::string& folder, Dos_alias_table& table);

// Under the file's exclusive lock: `hand_out` gets the table of `folder` as
// the file holds it (empty when it cannot be used) and returns the bindings
// it handed out; those that keep to the table (a host name not bound there,
// an alias not taken there) are added and the file is replaced whole, so a
// program killed meanwhile leaves the table as it was. `hand_out` is called
// once in every case. False when nothing could be written: the file cannot
// be used, or the table would pass its bounds.
bool alias_store_update(const std::string& path, const std::string& folder,
                        const std::function<Dos_alias_table(const Dos_alias_table&)>& hand_out);
