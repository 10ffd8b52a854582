// The real intros, headless on virtual time and driven by key scripts: the
// shots taken along the way, the screens they end on, their exit codes and
// the key each leaves in the ring for whatever runs next.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "intros/crunch/crunch.h"
#include "intros/logointro/logointro.h"
#include "intros/starintro/starintro.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr std::size_t shot_bin_bytes = 4000 + 64000 + 768 + 1;

// One scratch tree per test: run/ is the current directory, shots/ the shots.
struct Scratch {
    fs::path root, run, shots;
    Scratch() {
        char name[] = "/tmp/intro_e2e_XXXXXX";
        root = mkdtemp(name);
        run = root / "run";
        shots = root / "shots";
        fs::create_directory(run);
        fs::create_directory(shots);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Run_result {
    int exit_code = -1;
    std::string err;
};

// Runs a program headless on the virtual clock with the key script `keys`
// and an exit shot named "end".
Run_result run_program(const Scratch& s, const std::vector<std::string>& argv_text, const std::string& keys) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "PC_", 3) != 0) env.push_back(*e);
    env.push_back("PC_DISPLAY=headless");
    env.push_back("PC_CLOCK=virtual");
    env.push_back("PC_KEYS=" + keys);
    env.push_back("PC_SHOTS=" + s.shots.string());
    env.push_back("PC_EXIT_SHOT=end");
    env.push_back("PC_TIMEOUT=600000");
    std::vector<std::string> args = argv_text;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    fs::path err_path = s.root / "stderr.txt";
    pid_t pid = fork();
    if (pid == 0) {
        int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int null_fd = open("/dev/null", O_RDWR);
        if (err_fd < 0 || null_fd < 0 || chdir(s.run.c_str()) != 0) _exit(250);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(err_fd, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(251);
    }
    Run_result r;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    std::vector<uint8_t> err = read_bytes(err_path);
    r.err.assign(err.begin(), err.end());
    return r;
}

struct Shot {
    std::vector<uint8_t> bytes;
    bool ok() const { return bytes.size() == shot_bin_bytes; }
    const uint8_t* text() const { return bytes.data(); }
    const uint8_t* frame() const { return bytes.data() + 4000; }
    const uint8_t* dac() const { return bytes.data() + 4000 + 64000; }
    uint8_t mode() const { return bytes.back(); }
};

Shot load_shot(const Scratch& s, const std::string& name) {
    EXPECT_TRUE(fs::exists(s.shots / (name + ".png"))) << name;
    EXPECT_TRUE(fs::exists(s.shots / (name + ".txt"))) << name;
    Shot shot{read_bytes(s.shots / (name + ".bin"))};
    EXPECT_TRUE(shot.ok()) << name;
    return shot;
}

// What a crunched stream shows over a freshly cleared text screen.
std::vector<uint8_t> decoded(const unsigned char* stream, std::size_t length) {
    std::vector<uint8_t> screen(4000);
    for (std::size_t i = 0; i < screen.size(); i += 2) screen[i] = ' ', screen[i + 1] = 0x07;
    draw_crunched_screen(stream, length, screen.data());
    return screen;
}

std::string text_row(const Shot& shot, int row) {
    std::string s;
    for (int c = 0; c < 80; ++c) s += static_cast<char>(shot.text()[(row * 80 + c) * 2]);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The band exactly as show_logo_band leaves it (no blob on it).
std::vector<uint8_t> logo_band() {
    std::vector<uint8_t> band(65536, 0);
    for (int y = 0; y < 200; ++y)
        for (int k = 0; k < 80; ++k) {
            uint8_t b = logo_picture[320 * y + 4 * k + (k % 4)];
            band[64 * y + k] = b;
            band[64 * y + k + 51200] = b;
        }
    return band;
}

TEST(LogoIntroRun, BlobShowThenCreditsAndExitZero) {
    Scratch s;
    Run_result r = run_program(s, {LOGOINTRO_EXE}, "{wait 1000}{shot early}{wait 1500}{shot later}x");
    ASSERT_EQ(r.exit_code, 0) << r.err;

    const std::vector<uint8_t> band = logo_band();
    for (const char* name : {"early", "later"}) {
        SCOPED_TRACE(name);
        Shot shot = load_shot(s, name);
        ASSERT_TRUE(shot.ok());
        EXPECT_EQ(shot.mode(), 0x13);
        EXPECT_EQ(std::memcmp(shot.dac(), logo_palette, 768), 0);
        // Only bytes at offsets 3 mod 4 move; the blob has changed some.
        int moved = 0;
        for (int at = 0; at < 64000; ++at) {
            if (at % 4 != 3) {
                ASSERT_EQ(shot.frame()[at], band[at]) << at;
            } else {
                moved += shot.frame()[at] != band[at];
            }
        }
        EXPECT_GT(moved, 1000);
    }
    // The blob has moved on between the two shots.
    EXPECT_NE(load_shot(s, "early").bytes, load_shot(s, "later").bytes);

    Shot end = load_shot(s, "end");
    ASSERT_TRUE(end.ok());
    EXPECT_EQ(end.mode(), 3);
    std::vector<uint8_t> credits = decoded(credits_screen, credits_screen_size);
    EXPECT_EQ(std::memcmp(end.text(), credits.data(), 4000), 0);
    EXPECT_NE(text_row(end, 1).find("V   O   R   T   E   Q"), std::string::npos);
}

TEST(LogoIntroRun, KeyThatEndsTheShowStaysForTheNextProgram) {
    Scratch s;
    Run_result r = run_program(s, {INTRO_PARENT_EXE, LOGOINTRO_EXE}, "{wait 300}q");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Shot end = load_shot(s, "end");
    ASSERT_TRUE(end.ok());
    EXPECT_EQ(text_row(end, 24), "child 0 key 71");
    // The child's credits stand above the parent's line.
    std::vector<uint8_t> credits = decoded(credits_screen, credits_screen_size);
    EXPECT_EQ(std::memcmp(end.text(), credits.data(), 24 * 160), 0);
}

TEST(StarIntroRun, StarfieldBulletinBoardsAndEmptyEnd) {
    Scratch s;
    Run_result r = run_program(
        s, {STARINTRO_EXE},
        "{wait 500}{shot stars}++xy,,,,{wait 500}{shot turning}{Esc}{wait 700}{shot bbs}q");
    ASSERT_EQ(r.exit_code, 0) << r.err;

    for (const char* name : {"stars", "turning"}) {
        SCOPED_TRACE(name);
        Shot shot = load_shot(s, name);
        ASSERT_TRUE(shot.ok());
        EXPECT_EQ(shot.mode(), 0x13);
        // Stars only in the grey ramp 16-31, a good part of the 1000 in view.
        int lit = 0;
        for (int at = 0; at < 64000; ++at) {
            uint8_t c = shot.frame()[at];
            if (c == 0) continue;
            ASSERT_GE(c, 16) << at;
            ASSERT_LE(c, 31) << at;
            ++lit;
        }
        EXPECT_GT(lit, 100);
        EXPECT_LE(lit, star_count);
        // The standard palette's grey ramp: 16 is black, 31 white.
        EXPECT_EQ(shot.dac()[16 * 3], 0);
        EXPECT_EQ(shot.dac()[31 * 3], 63);
    }
    EXPECT_NE(load_shot(s, "stars").bytes, load_shot(s, "turning").bytes);

    Shot bbs = load_shot(s, "bbs");
    ASSERT_TRUE(bbs.ok());
    EXPECT_EQ(bbs.mode(), 3);
    std::vector<uint8_t> want = decoded(bbs_screen, bbs_screen_size);
    EXPECT_EQ(std::memcmp(bbs.text(), want.data(), 4000), 0);
    EXPECT_NE(bbs.dac()[7 * 3], 0) << "the screen is shown, not faded";

    Shot end = load_shot(s, "end");
    ASSERT_TRUE(end.ok());
    EXPECT_EQ(end.mode(), 3);
    for (int row = 0; row < 25; ++row) EXPECT_EQ(text_row(end, row), "") << row;
    EXPECT_EQ(end.dac()[7 * 3], 42) << "standard palette back";
}

TEST(StarIntroRun, KeyThatEndsTheBulletinBoardsStaysForTheNextProgram) {
    Scratch s;
    Run_result r = run_program(s, {INTRO_PARENT_EXE, STARINTRO_EXE}, "{wait 200}{Esc}{wait 300}q");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Shot end = load_shot(s, "end");
    ASSERT_TRUE(end.ok());
    EXPECT_EQ(text_row(end, 24), "child 0 key 71");
}

TEST(StarIntroRun, WithoutAKeyHeadlessEndsWith124) {
    // The script runs out while the bulletin boards wait: nobody can type.
    Scratch s;
    Run_result r = run_program(s, {STARINTRO_EXE}, "{wait 200}{Esc}");
    EXPECT_EQ(r.exit_code, 124) << r.err;
    Shot end = load_shot(s, "end");
    std::vector<uint8_t> want = decoded(bbs_screen, bbs_screen_size);
    EXPECT_EQ(std::memcmp(end.text(), want.data(), 4000), 0);
}

}  // namespace
