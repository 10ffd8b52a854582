// DOS file names: the characters a name may hold, the 8.3 form and the
// case-blind comparison. The DOS layer and its aliases both build on these.
#pragma once

#include <string>

// ASCII letters to upper case; every other byte as it is.
char dos_upper(char c);
// True when two names are the same to DOS (ASCII letters case-blind).
bool dos_same_name(const std::string& a, const std::string& b);
// The order of DOS directory listings: case-blind by name, a name before the
// longer ones it starts, and names the same to DOS in byte order, so the
// order is one whatever order the host lists them in.
bool dos_name_less(const std::string& a, const std::string& b);
// A character a DOS file name may hold. Bytes from 128 up are left out:
// names on this host are UTF-8, which no code page 437 name typed in DOS matches.
bool dos_name_char(char c);
// Up to eight name characters, and a dot and up to three more.
bool dos_fits_83(const std::string& name);
// The name a file named elsewhere (an archive member, a long host name)
// takes by the DOS rule: DOS dropped trailing blanks ("E.ANS " is E.ANS),
// and had no name that is blanks only or holds a control byte; DEL (127),
// which DOS names never hold either, becomes '_' as in the aliases. ""
// when there is no such name.
std::string dos_file_name(const std::string& name);
