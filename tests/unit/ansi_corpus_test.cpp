// The screens a pack's worth of generated art leaves, file after file, as
// the viewer views them: each compared with a digest stored here, so any
// change to what the interpreter and the console put on the screen shows.
// The digests cover the cells, the cursor, the attribute, the mode, the
// window, the interpreter's state and the keyboard ring.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "tools/art/scene_corpus.h"
#include "viewer/ansi/ansi.h"

namespace {

class AnsiCorpus : public ::testing::Test {
protected:
    void SetUp() override
    {
        machine_create_private();
        machine()->clock.mode = Clock_mode::virtual_time;
        console_init();
        ansi_init();
    }
};

struct Fnv {
    uint64_t h = 0xCBF29CE484222325ull;
    void add(const uint8_t* p, std::size_t n)
    {
        for (std::size_t i = 0; i < n; i++) h = (h ^ p[i]) * 0x100000001B3ull;
    }
    void add(int v)
    {
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        add(b, 4);
    }
};

uint64_t screen_digest()
{
    Fnv d;
    d.add(text_memory(), 80 * 25 * 2);
    d.add(machine()->bios + bda_cursor_pos, 2);
    d.add(machine()->bios + bda_kbd_head, 0x3E - bda_kbd_head);  // head, tail and the ring
    d.add(text_attr);
    d.add(video_mode());
    d.add(window_left());
    d.add(window_top());
    d.add(window_right());
    d.add(window_bottom());
    d.add(static_cast<int>(ansi_seq_state()));
    d.add(ansi_reverse_video());
    return d.h;
}

// As the viewer views a file: the file list's attribute, a clear, then the
// bytes before the 1Ah one at a time.
void view(const std::string& bytes)
{
    text_color(7);
    text_background(0);
    clear_screen();
    for (char c : bytes) {
        if (c == '\x1a') break;
        ansi_put_char(static_cast<uint8_t>(c));
    }
}

// Bytes that reach every state and command: sequences with odd parameters,
// quotes and music strings, controls, lone escapes, text runs that wrap and
// scroll, and (with `modes`) mode switches, which give back the whole screen.
// Never a 1Ah, where viewing ends. Its own generator, so the bytes are fixed.
std::string noise(uint64_t seed, std::size_t bytes, bool modes)
{
    auto next = [&seed]() {
        uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    auto below = [&next](unsigned n) { return static_cast<unsigned>(next() % n); };
    auto byte = [](unsigned b) { return static_cast<char>(b == 0x1A ? 0x1B : b); };
    const std::string finals = modes ? "mmmmABCDHfJKLMhlnsupP@R\"'Z?=" : "mmmmABCDHfJKLMnsupP@R\"'Z?=";
    std::string s;
    while (s.size() < bytes) {
        const unsigned r = below(100);
        if (r < 35) {
            const unsigned n = 1 + below(120);
            for (unsigned i = 0; i < n; i++) s += byte(33 + below(223));
        } else if (r < 45) {
            s += "\r\n";
        } else if (r < 52) {
            s += byte(below(33));
        } else if (r < 88) {
            s += "\x1b[";
            if (below(8) == 0) s += below(2) ? '=' : '?';
            // Now and then more parameters than are kept.
            const unsigned params = below(12) == 0 ? 8 + below(7) : below(5);
            for (unsigned i = 0; i < params; i++) {
                if (i) s += ';';
                const unsigned kind = below(10);
                if (kind < 6)
                    s += std::to_string(below(50));
                else if (kind < 8)
                    s += std::to_string(below(70000));
                else if (kind == 8)
                    s += "\"q'\"";
            }
            s += finals[below(static_cast<unsigned>(finals.size()))];
        } else if (r < 92) {
            s += "\x1b[M";
            const unsigned n = below(300);
            for (unsigned i = 0; i < n; i++) s += static_cast<char>('A' + below(26));
            s += '\x03';
        } else if (r < 95) {
            s += '\x1b';
            s += byte(below(256));
        } else if (modes) {
            s += "\x1b[=" + std::to_string(below(5)) + "h";
        }
    }
    return s;
}

struct Stored {
    const char* name;
    uint64_t digest;
};

std::string hex(uint64_t v)
{
    char b[24];
    std::snprintf(b, sizeof b, "0x%016llXull", static_cast<unsigned long long>(v));
    return b;
}

// Views each file in order and compares its screen with the stored one. A
// mismatch names the file and gives the new line for the table.
void check_screens(const std::vector<Scene_file>& files, const std::vector<Stored>& stored)
{
    ASSERT_EQ(files.size(), stored.size());
    for (std::size_t i = 0; i < files.size(); i++) {
        view(files[i].bytes);
        const uint64_t d = screen_digest();
        EXPECT_EQ(files[i].name, stored[i].name);
        EXPECT_EQ(hex(d), hex(stored[i].digest)) << "    {\"" << files[i].name << "\", " << hex(d) << "},";
    }
}

// Digests stored before the interpreter's and console's fast paths, from the
// byte-at-a-time code.
// clang-format off
const std::vector<Stored> scene_screens = {
    {"SC000000.ANS", 0x0952FC08B9C6CC2Aull},
    {"SC000001.ASC", 0x70AD50E6FC68AF35ull},
    {"SC000002.ANS", 0xB0C573FF602B2978ull},
    {"SC000003.ANS", 0x4BAC36989A9AED56ull},
    {"SC000004.ANS", 0xEF7C19FB9848F96Aull},
    {"SC000005.ANS", 0x878959051460F4F1ull},
    {"SC000006.ANS", 0x46A55C6B43B38921ull},
    {"SC000007.ANS", 0x503DA152A16A2F5Aull},
    {"SC000008.ANS", 0x19280149B375A774ull},
    {"SC000009.ANS", 0x0480B3E2C3D1FCB5ull},
    {"SC000010.ANS", 0x094B908E5C13C9FDull},
    {"SC000011.ANS", 0x098A5D1077E77F50ull},
    {"SC000012.ANS", 0xBE8F15231C1272BEull},
    {"SC000013.ANS", 0x28D2D32F8DA6802Bull},
    {"SC000014.ASC", 0x9748D5925B7FC660ull},
    {"SC000015.ANS", 0x4896545CBF7E96C9ull},
    {"SC000016.ANS", 0x09C2243E9755CC36ull},
    {"SC000017.ANS", 0x5B29C11F8034DA8Eull},
    {"SC000018.ANS", 0xFD45EF94520367A8ull},
    {"SC000019.ANS", 0x0D513E99BB7D8030ull},
    {"SC000020.ANS", 0x905DE0A3591513F3ull},
    {"SC000021.ANS", 0x0B1F71BAC75BB25Full},
    {"SC000022.ASC", 0x894E5A73C746AF1Full},
    {"SC000023.ANS", 0x0D06584B4F005E09ull},
    {"SC000024.ANS", 0x2EDC122BB75D373Bull},
    {"SC000025.ANS", 0x9FFDBDB83F039773ull},
    {"SC000026.ANS", 0x173B86F4DB5D69E5ull},
    {"SC000027.ANS", 0x937A537EB1DA0A5Aull},
    {"SC000028.ANS", 0xD3C9DECC8AE66B02ull},
    {"SC000029.ASC", 0xFECDED34DEADFD03ull},
    {"SC000030.ANS", 0x47607F8F2CA99C2Full},
    {"SC000031.ANS", 0xA6313C04076469D2ull},
    {"SC000032.ASC", 0x5C4A38954BBECD18ull},
    {"SC000033.ANS", 0x35A8FF5268A8A0C6ull},
    {"SC000034.ANS", 0x4934BFAFACF8A3C4ull},
    {"SC000035.ANS", 0xF8E22E1FC0E5C802ull},
    {"SC000036.ANS", 0x110840E2F37E8DF6ull},
};
// clang-format on

// clang-format off
const std::vector<Stored> text_screens = {
    {"TEXT1.ASC", 0x826D2CBF0B802D2Full},
    {"TEXT2.ASC", 0x7E630F2311917ABCull},
    {"TEXT3.ASC", 0xCFEF2563C6BBE0ABull},
    {"TEXT4.ASC", 0xD5BA81556E3C3399ull},
};
// clang-format on

// clang-format off
const std::vector<Stored> noise_screens = {
    {"NOISE1", 0xAC134C926BCBF827ull},
    {"NOISE2", 0xE57AEC54981CCD05ull},
    {"NOISE3", 0x315778F1BBA4A4CBull},
    {"NOISE4", 0x197600AABC555261ull},
    {"NOISE5", 0x6720B464F9AD25EEull},
    {"NOISE6", 0x29DB9EF6C3106872ull},
};
// clang-format on

// clang-format off
const std::vector<Stored> window_screens = {
    {"SC000000.ANS", 0xD4F5465ED833EA79ull},
    {"SC000001.ASC", 0x784B95FBE8AD79F0ull},
    {"SC000002.ANS", 0x3278F8BA4364F741ull},
    {"SC000003.ANS", 0x934BEDFD93EC869Aull},
    {"SC000004.ANS", 0x658C40A35E7D3578ull},
    {"SC000005.ANS", 0xD355B49910494F68ull},
    {"SC000006.ANS", 0x426769BD41F39445ull},
    {"SC000007.ANS", 0x2C4CF41AB68BD169ull},
    {"NOISE1", 0xF38511607C8E2630ull},
    {"NOISE2", 0xDF89A96B09D8CB78ull},
    {"NOISE3", 0x5593666BF38BE070ull},
    {"NOISE4", 0x075BD9F2B7F99BC5ull},
    {"NOISE5", 0x2C337A06E614F87Aull},
    {"NOISE6", 0x976B070D724E9BB5ull},
};
// clang-format on

std::vector<Scene_file> text_files()
{
    std::vector<Scene_file> files;
    const std::size_t sizes[] = {700, 3000, 9000, 40000};
    uint32_t seed = 1;
    for (std::size_t size : sizes) {
        const uint32_t s = seed++;
        files.push_back({"TEXT" + std::to_string(s) + ".ASC", scene_text(s, size)});
    }
    return files;
}

std::vector<Scene_file> noise_files(bool modes)
{
    std::vector<Scene_file> files;
    for (uint64_t seed = 1; seed <= 6; seed++)
        files.push_back({"NOISE" + std::to_string(seed), noise(seed, 20000, modes)});
    return files;
}

TEST_F(AnsiCorpus, SceneFilesLeaveTheStoredScreens) { check_screens(scene_corpus(23, 37), scene_screens); }

TEST_F(AnsiCorpus, InfoTextLeavesTheStoredScreens) { check_screens(text_files(), text_screens); }

TEST_F(AnsiCorpus, EverySequenceAndControlLeavesTheStoredScreens)
{
    check_screens(noise_files(true), noise_screens);
}

// A window narrower and shorter than the screen: wrapping, erasing and
// scrolling stay inside it, rows outside it are kept.
TEST_F(AnsiCorpus, ArtInAWindowLeavesTheStoredScreens)
{
    std::vector<Scene_file> files = scene_corpus(23, 12);
    files.resize(8);
    for (const Scene_file& f : noise_files(false)) files.push_back(f);
    // Screen rows outside the window carry a pattern the window must not touch.
    for (int i = 0; i < 80 * 25; i++) {
        text_memory()[i * 2] = static_cast<uint8_t>('a' + i % 26);
        text_memory()[i * 2 + 1] = static_cast<uint8_t>(i % 128);
    }
    std::vector<Stored> stored = window_screens;
    ASSERT_EQ(files.size(), stored.size());
    for (std::size_t i = 0; i < files.size(); i++) {
        set_window(7, 4, 66, 19);
        view(files[i].bytes);
        const uint64_t d = screen_digest();
        EXPECT_EQ(files[i].name, stored[i].name);
        EXPECT_EQ(hex(d), hex(stored[i].digest)) << "    {\"" << files[i].name << "\", " << hex(d) << "},";
    }
}

}  // namespace
