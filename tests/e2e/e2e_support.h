// What the end-to-end tests share: a scratch folder per test, a real program
// run as a child process with PC_* settings, whole-file reads and writes, and
// the shot files the host leaves (NAME.bin, NAME.txt).
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// A PNG of any kind as 8-bit RGB, as a plain reader sees it (an animated
// PNG's default picture).
struct Rgb_picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes a pixel, row-major

    // The pixel at (x, y) as 0xRRGGBB.
    uint32_t at(int x, int y) const
    {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
    }
    // `count` whole lines from `first`.
    std::vector<uint8_t> lines(int first, int count) const
    {
        const size_t line = static_cast<size_t>(width) * 3;
        return std::vector<uint8_t>(rgb.begin() + first * line, rgb.begin() + (first + count) * line);
    }
    bool operator==(const Rgb_picture& o) const
    {
        return width == o.width && height == o.height && rgb == o.rgb;
    }
};
// False when the file is missing or no PNG.
bool read_png_rgb(const std::filesystem::path& path, Rgb_picture& p);

// A temporary tree, removed with everything in it when the record goes
// (write permission a test took away is given back first), unless keep is set.
struct Scratch {
    std::filesystem::path root;
    bool keep = false;

    // Made under $TMPDIR (or /tmp) as PREFIX-XXXXXX.
    explicit Scratch(const std::string& prefix);
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

// A scratch tree laid out for one program: run/ is its current folder,
// shots/ takes its shot files.
struct Stage {
    Scratch scratch;
    std::filesystem::path run;
    std::filesystem::path shots;

    explicit Stage(const std::string& prefix);
};

// Environment settings of a run, NAME -> value. An empty value leaves the
// variable out altogether (and no default takes its place).
using Settings = std::map<std::string, std::string>;

// Machine time a run may take unless its settings give PC_TIMEOUT: far more
// than any test needs, so only a program that hangs meets it.
inline const std::string default_timeout_ms = "600000";

struct Run_options {
    std::filesystem::path folder;  // the program's current folder; empty: ours
    Settings settings;             // over PC_DISPLAY=headless, PC_CLOCK=virtual, PC_TIMEOUT
    std::string argv0;             // empty: the executable's path
    double wall_limit_s = 120;     // killed (and the test failed) after this long
    double signal_after_s = 0;     // > 0: `signal` is sent once it has run this long
    int signal = SIGTERM;
};

struct Run_result {
    int exit_code = -1;  // -1 when it did not exit by itself or never started
    std::string out;     // standard output
    std::string err;     // standard error
    double cpu_s = 0;    // user + system time of the process
    double wall_s = 0;
};

// The environment a program is given: ours without any PC_* variable or a
// variable the settings name, then the defaults, then the settings.
std::vector<std::string> program_environment(const Settings& settings);

// Runs EXE with ARGS (fork and execve, no shell), standard input from
// /dev/null, and waits for it. Unless the settings name TMPDIR, the program
// gets a temporary folder of its own, removed with all in it after the run.
// A sanitizer's report on its standard error fails the test.
Run_result run_program(const std::string& exe, const std::vector<std::string>& args,
                       const Run_options& options);

// Runs EXE with ARGS in DIR with standard input, output and error on a
// pseudo-terminal, and gives back all it printed there; `code` is its exit
// status (-1 when it did not exit by itself). ENV null: our environment.
std::string run_on_terminal(const std::string& exe, std::vector<std::string> args,
                            const std::vector<std::string>* env, const std::filesystem::path& dir, int& code);

// The whole file; empty when it cannot be read.
std::vector<uint8_t> read_bytes(const std::filesystem::path& path);
std::string read_text(const std::filesystem::path& path);
// Replaces the file; a failure fails the test.
void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
void write_text(const std::filesystem::path& path, const std::string& text);

constexpr std::size_t shot_text_bytes = 4000;
constexpr std::size_t shot_frame_bytes = 64000;
constexpr std::size_t shot_dac_bytes = 768;
constexpr std::size_t shot_bin_bytes = shot_text_bytes + shot_frame_bytes + shot_dac_bytes + 1;

// One shot: NAME.bin is text memory, the frame buffer, the DAC and the video
// mode byte, in that order; NAME.txt the text screen one row a line.
struct Shot {
    std::vector<uint8_t> bytes;      // NAME.bin; zero-filled to its full size when missing or short
    std::vector<std::string> lines;  // NAME.txt as written, without the line ends
    bool complete = false;           // NAME.bin was there at its full size

    bool ok() const { return complete; }
    const uint8_t* text() const { return bytes.data(); }
    const uint8_t* frame() const { return bytes.data() + shot_text_bytes; }
    const uint8_t* dac() const { return bytes.data() + shot_text_bytes + shot_frame_bytes; }
    uint8_t mode() const { return bytes[shot_bin_bytes - 1]; }
    uint8_t pixel(int x, int y) const { return frame()[y * 320 + x]; }
    // Row 1-25 of the text screen, all 80 characters as code page 437 bytes.
    std::string row(int r) const;
    // Attribute of the cell at column 1-80, row 1-25.
    uint8_t attr(int col, int r) const;
};

// NAME.bin and NAME.txt from the folder.
Shot read_shot(const std::filesystem::path& folder, const std::string& name);
