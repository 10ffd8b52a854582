// PKUNZIP.EXE of the pack: lists and extracts the members of a ZIP archive.
//   -v ARCHIVE [SPEC...]               list the members matching the specs (all without)
//   -o ARCHIVE [FOLDER\] [MEMBER...]   extract, overwriting, into FOLDER or the current folder
//   ARCHIVE [FOLDER\] [MEMBER...]      extract, keeping files that are there already
#pragma once

#include <string>
#include <vector>

// Exit codes: what went wrong with the run as a whole.
enum Pkunzip_exit {
    pkunzip_ok = 0,
    pkunzip_warning = 1,      // a file kept, or a member skipped as unsafe or no regular file
    pkunzip_bad_archive = 3,  // not a ZIP, truncated or damaged
    pkunzip_bad_data = 4,     // a member's data fail their CRC or end early
    pkunzip_unsupported = 5,  // a method, encryption or size not taken
    pkunzip_usage = 10,
    pkunzip_no_member = 11,  // no member matches
    pkunzip_no_archive = 9,  // the archive cannot be opened
    pkunzip_write_error = 50,
    pkunzip_parent_gone = 129,  // the program that started it ended first
};

// Runs the tool with its arguments (without the program name); messages go
// to standard output, errors as one line each to standard error.
int pkunzip_run(const std::vector<std::string>& args);
