// Short names for long ones: every host name of a folder that does not fit
// 8.3 gets a generated 8.3 alias, as DOS saw long names on a network drive.
#pragma once

#include <string>
#include <vector>

// The DOS name of each host name of one folder, in the same order: the name
// itself when it fits 8.3, else an alias of up to six characters of the name,
// "~N" and up to three characters of its last extension, upper case, with
// the characters DOS refuses replaced by '_' (blanks and dots dropped). The
// aliases are unique in the folder (case-blind, also against the names that
// fit 8.3) and depend only on the set of names, not their order, so every
// run gives the same ones. "" for names DOS never sees: "." and "..", and
// dot-files, which are hidden on this host.
std::vector<std::string> dos_aliases(const std::vector<std::string>& host_names);

// The host name whose DOS name is `dos_name` (case-blind) among `host_names`,
// or "" when none has it.
std::string dos_alias_host(const std::vector<std::string>& host_names, const std::string& dos_name);
