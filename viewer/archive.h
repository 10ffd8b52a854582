// ZIP archives and other programs of the pack, through the command interpreter.
#pragma once

#include <string>

// Menu key 7: pick an archive, list its members and view one.
void choose_archive();
// The member prompt for `archive`, asked again below each listing while the
// answer is "?"; a name typed views that member.
void ask_member_name(const std::string& archive);
// The tool's listing of the archive's members that match file_spec, onto the screen.
void list_archive(const std::string& archive);
// Extracts `member` of `archive` (a wildcard: every member it matches), copies
// it into the scratch file and views that.
void extract_and_view(const std::string& archive, const std::string& member);
// Nothing to pick: says so and waits for a key.
void no_archives_notice();
// Hidden menu key 0xE1: pick a program and run it on the menu's screen.
void choose_program();

// Typed text as plain arguments for the interpreter: each blank-separated
// word in double quotes, so '<', '>' and '|' in it are only characters.
// Double quotes, which no DOS name holds, are dropped.
std::string plain_arguments(const std::string& text);
