// Short names for long ones: every host name of a folder that does not fit
// 8.3 gets a generated 8.3 alias, as DOS saw long names on a network drive.
#pragma once

#include <map>
#include <string>
#include <vector>

// The aliases a program has handed out in one folder: host name -> alias.
// Kept for the program's life, so an alias once found keeps naming its file.
using Dos_alias_table = std::map<std::string, std::string>;

// The DOS name of each host name of one folder, in the same order: the name
// itself when it fits 8.3, else an alias of up to six characters of the name,
// "~N" and up to three characters of its last extension, upper case, with
// the characters DOS refuses replaced by '_' (blanks and dots dropped). The
// aliases are unique in the folder (case-blind, also against the names that
// fit 8.3) and depend only on the set of names, not their order, so every
// run gives the same ones. "" for names DOS never sees: "." and "..", and
// dot-files, which are hidden on this host.
// A name in `handed_out` keeps the alias given there (unless a file of the
// folder has that very 8.3 name now); every alias there stays taken, also
// once its file is gone, so a new file never takes an alias handed out to
// another one: it gets the next number free. With an empty table the
// aliases are those of the folder's names alone.
std::vector<std::string> dos_aliases(const std::vector<std::string>& host_names,
                                     const Dos_alias_table& handed_out = {});

// The host name whose DOS name is `dos_name` (case-blind) among `host_names`,
// or "" when none has it.
std::string dos_alias_host(const std::vector<std::string>& host_names, const std::string& dos_name,
                           const Dos_alias_table& handed_out = {});
