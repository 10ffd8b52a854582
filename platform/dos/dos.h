// DOS on the host: the current directory only, case-blind names, the
// directory search by 8.3 wildcards, the environment, program starts,
// the numbered run-time error report and the random generator.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos/names.h"

// Opens a file of the current directory whatever the case of its name on
// disk; mode as fopen. Null (errno set) when it cannot. A file without
// write permission bits counts as read-only also for root. Names holding
// '/' or a backslash are refused (DOS programs name files in the current
// directory); "NUL" is the null device; only regular files open.
// A file opened for reading alone that ends with the SAUCE record of text
// art puts its credits (title, author, group) in the machine, for the
// host's titles, until it is closed; any other file opened for reading
// takes down what was up. The stream is then no descriptor's (fileno -1).
FILE* dos_open(const std::string& name, const char* mode);
// The stream dos_open gives for reading, over a descriptor opened
// elsewhere (the viewer's scratch file): as fdopen, it owns `fd` once made.
FILE* dos_read_stream(int fd);
// The name as it stands on disk (case-blind match, or the long name an 8.3
// alias stands for), or the name itself. Every file operation goes through it.
std::string dos_resolve_name(const std::string& name);
// Deletes a regular file with write permission; a link, a FIFO, a device
// or a folder of that name is left alone (DOS error 5).
bool dos_delete(const std::string& name);
// DOS error number of the last failed file operation (2 not found, 3 path, 5 access, ...).
int dos_error_from_errno(int err);

// Find first / find next over the current directory: DOS wildcard rules on
// the 8.3 name, normal files only for attribute 0x20, sorted case-blind.
// Names that do not fit 8.3 are found under their aliases (alias.h); an
// alias handed out keeps naming its file for the program's life, a file
// new to the folder gets the next number free. Dot-files are hidden.
// Empty when nothing matches.
std::vector<std::string> dos_find_files(const std::string& spec, uint8_t attribute = 0x20);
// True when `name` matches the 8.3 wildcard `spec` (both case-blind).
bool dos_wildcard_match(const std::string& spec, const std::string& name);

// Environment lookup; empty when not set.
std::string dos_getenv(const std::string& name);
// Starts `program` (a host path; never through a shell) with the arguments
// and waits for it; its standard output and error appear on the machine's
// text screen at the cursor unless redirected to `output_file` ("" =
// console, "NUL" = nowhere, else a file of the current directory, replaced
// or with `append_output` extended). Its standard input is empty: keys come
// from the machine. Returns the exit code (128 + signal for a child killed
// by a signal), or -1 when it could not be started.
int dos_exec(const std::string& program, const std::vector<std::string>& args,
             const std::string& output_file = "", bool append_output = false);

// A program that prints as it works (PKUNZIP) calls this after a line: in
// the page, what it printed so far goes out, and the browser gets its
// thread for a moment (at most once a frame) so the parent draws it as it
// comes, as a native parent reads the pipe while the child runs. Natively
// nothing.
void dos_output_breath();

// A child gets the host's standard error as this descriptor, named in its
// environment by host_stderr_variable, so its run-time error report reaches
// the host's log without also passing through its own (drawn) output.
constexpr int host_stderr_fd = 3;
constexpr const char* host_stderr_variable = "PC_HOST_STDERR";

// "Runtime error NNN at SSSS:OOOO." on the console (through the BIOS in
// mode 13h, so it shows) and the host's standard error, exit NNN.
[[noreturn]] void runtime_error(int number, uint16_t segment, uint16_t offset);

// Uniform random generator, seeded from the machine's time of day.
void randomize();
void random_seed(uint32_t seed);
// Uniform whole number 0..n-1 (0 when n is 0).
uint32_t random_below(uint32_t n);
