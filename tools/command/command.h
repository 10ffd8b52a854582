// The command interpreter that COMSPEC names: runs one "/C" command text,
// either a built-in (COPY, DEL) or a program, never through a host shell.
#pragma once

#include <string>
#include <vector>

// A command text taken apart: words with their quotes removed, and where
// its output goes.
struct Parsed_command {
    std::vector<std::string> words;  // command name first; empty for an empty text
    std::string output;              // "" = console, else the file (or NUL) after '>'
    bool append = false;             // '>>'
    std::string error;               // non-empty: the text is refused with this message
};

// Splits a command text: blanks separate words, double quotes take what they
// enclose literally (never as redirection or pipes) and are removed, '>' and
// '>>' name the output file; '|' and '<' are refused.
Parsed_command parse_command(const std::string& text);

// The command text of the interpreter's own arguments: joined with blanks,
// with the leading "/C" (either case) taken off.
std::string command_text(int argc, char** argv);

// The program a command name stands for: NAME, NAME.EXE or NAME.COM,
// case-blind, in the current directory and then along PATH. "" when none.
std::string find_program(const std::string& name);

// Runs a command text and returns the interpreter's exit code. Messages go
// on the machine's console; COPY's report follows the redirection.
int run_command_text(const std::string& text);
