// ANSI file viewing: choosing and showing files, the pause prompt, and the
// speed and file-pattern prompts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

// Menu key 5: picks and shows ANSI files until Esc (or nothing matches).
void choose_ansi();
// Shows the file `name`, then the pause prompt; a file that cannot be opened
// is reported in its place.
void view_ansi_file(const std::string& name);
// Feeds an open file to the ANSI terminal up to its end or its first 1Ah
// (the end-of-text mark), paced by view_speed. It reads `view_block` bytes at
// a time; the machine's end (a quit, a host that has gone: pc_check_quit) is
// looked at after every character of a paced view and after every block of
// one that never waits, so a view ends promptly at any speed.
void play_ansi(FILE* file);
constexpr std::size_t view_block = 4096;
// The animated pause indicator on the cursor's row until a key is pressed; takes that key.
void pause_prompt();
// Menu key 4: sets view_speed from a typed whole number.
void ask_view_speed();
// Menu key 6: sets file_spec to the typed line.
void ask_file_spec();

// The viewing speeds of the prompt, slow to fast: a wait of `wait_ms` before
// every `every`-th character. Each step is four times the one before: about
// 1000 characters a second at speed 1 (a 9600 baud modem), 4000 at speed 2
// (the start-up one), 16000 at 3; speed 4 as fast as the machine goes.
struct Pace {
    int wait_ms;
    unsigned every;
};
constexpr int pace_speeds = 4;
constexpr Pace pacing[pace_speeds] = {{1, 1}, {1, 4}, {1, 16}, {0, 1}};

// The wait before each character at the given speed, in the ANSI view and
// the archive view alike. Numbers below 1 pace as 1, above 4 as 4.
void pace_character(int16_t speed);

// A typed word as a whole number: optional sign, decimal digits, kept to its
// low 16 bits. Nothing when the word is not a whole number.
std::optional<int16_t> parse_whole_number(const std::string& word);
// Reads lines until one holds a word, and gives that word as a whole
// number (nothing when it is not one).
std::optional<int16_t> read_whole_number();
// The first word of a line after blanks and control characters; empty when none.
std::string first_word(const std::string& line);
