// ansi2png's pictures that move and its text, through the real command:
// the blink as an animated PNG, drawings paced at a baud or the viewer's
// speeds (frames and delays counted by ffprobe, the last frame and what a
// plain PNG reader shows checked against the still picture), a video
// through the recorder, the fonts SAUCE records name, and --text's bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "formats/fonts.h"
#include "platform/music/modfile.h"
#include "tests/e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

void add(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// A SAUCE record (with its 1Ah): data and file type, TInfo1, flags, font.
Bytes sauce_record(uint8_t data_type, uint8_t file_type, uint16_t tinfo1, uint8_t flags,
                   const std::string& font)
{
    std::string r = "\x1ASAUCE00";
    auto fixed = [&](std::string s, size_t n) {
        s.resize(n, ' ');
        r += s;
    };
    fixed("Title", 35);
    fixed("Artist", 20);
    fixed("Group", 20);
    fixed("19970321", 8);
    r += std::string("\x40\x00\x00\x00", 4);
    r += static_cast<char>(data_type);
    r += static_cast<char>(file_type);
    r += static_cast<char>(tinfo1 & 0xFF);
    r += static_cast<char>(tinfo1 >> 8);
    r += std::string(6, '\0');
    r += '\0';
    r += static_cast<char>(flags);
    std::string f = font;
    f.resize(22, '\0');
    r += f;
    Bytes b;
    add(b, r);
    return b;
}

Bytes ansi_with_font(const std::string& art, const std::string& font, uint8_t flags = 0)
{
    Bytes b;
    add(b, art);
    const Bytes r = sauce_record(1, 1, 80, flags, font);
    b.insert(b.end(), r.begin(), r.end());
    return b;
}

// One frame of an animation as ffprobe tells it: its delay in 70ths.
struct Probed {
    bool ok = false;
    std::vector<int> delays;
    int total() const
    {
        int t = 0;
        for (int d : delays) t += d;
        return t;
    }
};

class Animate : public ::testing::Test {
protected:
    Scratch scratch{"ansi2png-animate-e2e"};
    fs::path dir = scratch.root;
    fs::path out = dir / "out";

    void TearDown() override
    {
        if (HasFailure()) {
            scratch.keep = true;
            std::fprintf(stderr, "kept %s for a look\n", dir.c_str());
        }
    }

    Run_result run(const std::string& exe, const std::vector<std::string>& args)
    {
        Run_options options;
        options.folder = dir;
        options.wall_limit_s = 120;
        return run_program(exe, args, options);
    }

    // ansi2png [flags] -o out NAME; the picture's path.
    fs::path draw(const std::string& name, const Bytes& bytes, std::vector<std::string> flags,
                  std::string* err = nullptr)
    {
        write_bytes(dir / name, bytes);
        flags.insert(flags.end(), {"-o", out.string(), name});
        const Run_result r = run(ANSI2PNG_EXE, flags);
        EXPECT_EQ(r.exit_code, 0) << name << ": " << r.err;
        if (err) *err = r.err;
        return out / (fs::path(name).stem().string() + ".png");
    }

    Rgb_picture still(const std::string& name, const Bytes& bytes, std::vector<std::string> flags = {})
    {
        Rgb_picture p;
        EXPECT_TRUE(read_png_rgb(draw(name, bytes, flags), p));
        return p;
    }

    // The frames' delays, as FFmpeg's APNG demuxer reads them.
    Probed probe(const fs::path& file)
    {
        Probed p;
        const Run_result r = run(FFPROBE_PROGRAM, {"-v", "error", "-f", "apng", "-show_entries",
                                                   "packet=duration_time", "-of", "csv=p=0", file.string()});
        p.ok = r.exit_code == 0;
        std::istringstream lines(r.out);
        std::string line;
        while (std::getline(lines, line))
            if (!line.empty()) p.delays.push_back(static_cast<int>(std::lround(std::stod(line) * 70)));
        return p;
    }

    // Every frame of an animation (or of a video), decoded by FFmpeg, each once.
    std::vector<Rgb_picture> frames(const fs::path& file, bool apng = true)
    {
        const fs::path to = dir / ("frames-" + file.filename().string());
        fs::create_directories(to);
        std::vector<std::string> args = {"-v", "error"};
        if (apng) args.insert(args.end(), {"-f", "apng"});
        args.insert(args.end(),
                    {"-i", file.string(), "-fps_mode", "passthrough", (to / "%04d.png").string()});
        const Run_result r = run(FFMPEG_PROGRAM, args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::vector<Rgb_picture> all;
        for (int i = 1;; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "%04d.png", i);
            Rgb_picture p;
            if (!read_png_rgb(to / name, p)) break;
            all.push_back(p);
        }
        return all;
    }

    bool skip_without_ffmpeg()
    {
        return std::string(FFPROBE_PROGRAM).empty() || std::string(FFMPEG_PROGRAM).empty();
    }
};

bool has_animation(const fs::path& png)
{
    const Bytes b = read_bytes(png);
    return std::search(b.begin(), b.end(), std::begin("acTL"), std::end("acTL") - 1) != b.end();
}

}  // namespace

// --- The blink --------------------------------------------------------------------

// A blinking word: two frames of 16 retraces each, the first the still
// picture, the second the same with the blinking cells as their
// background; a plain PNG reader sees the still picture.
TEST_F(Animate, BlinkingTextIsItsTwoPhasesAtTheVgaRate)
{
    if (skip_without_ffmpeg()) GTEST_SKIP() << "no ffmpeg";
    Bytes art;
    add(art, "\033[0;5;1;33;44mBLINK\033[0m still\r\n");
    const Rgb_picture shown = still("B.ANS", art);
    const fs::path png = draw("B.ANS", art, {"--animate"});
    ASSERT_TRUE(has_animation(png));
    Rgb_picture plain;
    ASSERT_TRUE(read_png_rgb(png, plain));
    EXPECT_TRUE(plain == shown);
    const Probed p = probe(png);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.delays, (std::vector<int>{16, 16}));
    const std::vector<Rgb_picture> f = frames(png);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_TRUE(f[0] == shown);
    // Hidden: the five blinking cells all their background (blue), the rest as shown.
    const uint32_t blue = f[1].at(0, 0);
    EXPECT_EQ(blue, 0x0000AAu);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 45; ++x) ASSERT_EQ(f[1].at(x, y), blue) << x << "," << y;
    bool glyph_shown = false;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 45; ++x) glyph_shown = glyph_shown || shown.at(x, y) != blue;
    EXPECT_TRUE(glyph_shown);
    for (int y = 0; y < f[1].height; ++y)
        for (int x = 45; x < f[1].width; ++x) ASSERT_EQ(f[1].at(x, y), shown.at(x, y)) << x << "," << y;
}

// What has nothing that blinks is written as a plain PNG, the still picture.
TEST_F(Animate, NothingBlinkingIsAPlainPicture)
{
    struct Case {
        const char* name;
        Bytes bytes;
    };
    Bytes plain, blank_blink, ice;
    add(plain, "\033[1;31mred, steady\r\n");
    add(blank_blink, "\033[5;37;40m     \033[0m blinking blanks look the same in both phases\r\n");
    ice = ansi_with_font("\033[5;31;44mbit 7 a bright background\r\n", "", 1);
    const Case cases[] = {{"PLAIN.ANS", plain}, {"BLANKS.ANS", blank_blink}, {"ICE.ANS", ice}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rgb_picture shown = still(c.name, c.bytes);
        const fs::path png = draw(c.name, c.bytes, {"--animate"});
        EXPECT_FALSE(has_animation(png));
        Rgb_picture p;
        ASSERT_TRUE(read_png_rgb(png, p));
        EXPECT_TRUE(p == shown);
    }
}

// The other formats blink too: a BinaryText cell with attribute bit 7.
TEST_F(Animate, BinaryTextBlinks)
{
    if (skip_without_ffmpeg()) GTEST_SKIP() << "no ffmpeg";
    Bytes bin;
    for (int i = 0; i < 80; ++i) {
        bin.push_back('#');
        bin.push_back(i == 3 ? 0x9E : 0x1E);
    }
    const Bytes r = sauce_record(5, 80, 0, 0, "");
    bin.insert(bin.end(), r.begin(), r.end());
    const fs::path png = draw("ONE.BIN", bin, {"--animate"});
    const std::vector<Rgb_picture> f = frames(png);
    ASSERT_EQ(f.size(), 2u);
    // Only cell 3 (dots 27-35) changes between the phases.
    for (int y = 0; y < f[0].height; ++y)
        for (int x = 0; x < f[0].width; ++x)
            if (x < 27 || x >= 36) {
                ASSERT_EQ(f[0].at(x, y), f[1].at(x, y)) << x << "," << y;
            }
    EXPECT_FALSE(f[0] == f[1]);
}

// --- Paced drawings -----------------------------------------------------------------

// A cell redrawn in place by cursor moves, at 700 bit/s (70 bytes a second,
// a byte a frame): the blank screen, then each letter standing while the
// three bytes of the move arrive. The last frame is the still picture, and
// so is what a plain PNG reader shows.
TEST_F(Animate, CursorMovesAtABaudGiveTheirFramesAndDelays)
{
    if (skip_without_ffmpeg()) GTEST_SKIP() << "no ffmpeg";
    Bytes art;
    add(art, "A\033[DB\033[DC\033[DD");
    const Rgb_picture shown = still("MOVES.ANS", art);
    const fs::path png = draw("MOVES.ANS", art, {"--baud", "700"});
    Rgb_picture plain;
    ASSERT_TRUE(read_png_rgb(png, plain));
    EXPECT_TRUE(plain == shown);
    const Probed p = probe(png);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.delays, (std::vector<int>{1, 4, 4, 4, 1}));
    const std::vector<Rgb_picture> f = frames(png);
    ASSERT_EQ(f.size(), 5u);
    EXPECT_TRUE(f.back() == shown);
    for (size_t i = 1; i < f.size(); ++i) EXPECT_FALSE(f[i] == f[i - 1]) << i;
}

// 300 letters at each pace: frames where the screen changed, and the whole
// length, from the rates (baud / 10 bytes a second; the viewer's speeds 1-3
// wait 1 ms before every 1st, 4th, 16th character; 4 none).
TEST_F(Animate, PacesGiveTheLengthOfTheirRates)
{
    if (skip_without_ffmpeg()) GTEST_SKIP() << "no ffmpeg";
    struct Case {
        std::vector<std::string> flags;
        int frames, total;
    };
    // 9600 bit/s: byte 300 by frame ceil(300 * 700 / 9600) = 22; speed 1: 300 ms,
    // frame 21; speed 2: 75 ms, frame 6; speed 3: 18 ms, frame 2 (the first 15
    // letters already in frame 0).
    const Case cases[] = {{{"--baud", "9600"}, 23, 23},
                          {{"--speed", "1"}, 22, 22},
                          {{"--speed", "2"}, 7, 7},
                          {{"--speed", "3"}, 3, 3},
                          {{"--speed", "4"}, 1, 1}};
    const Bytes art(300, 'x');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags[0] + " " + c.flags[1]);
        const fs::path png = draw("RATE.ANS", art, c.flags);
        const Probed p = probe(png);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(static_cast<int>(p.delays.size()), c.frames);
        EXPECT_EQ(p.total(), c.total);
    }
}

// The other formats arrive cell by cell: a BinaryText of two 80-column rows
// (320 bytes) at 6400 bit/s, byte 320 by frame 35, each frame a few cells
// more; the last frame is the still picture, and so is a plain reader's.
TEST_F(Animate, BinaryTextArrivesCellByCell)
{
    if (skip_without_ffmpeg()) GTEST_SKIP() << "no ffmpeg";
    Bytes bin;
    for (int i = 0; i < 160; ++i) {
        bin.push_back(static_cast<uint8_t>('A' + i % 26));
        bin.push_back(static_cast<uint8_t>(0x10 + i % 15 + 1));
    }
    const Bytes r = sauce_record(5, 40, 0, 0, "");
    bin.insert(bin.end(), r.begin(), r.end());
    const Rgb_picture shown = still("TWO.BIN", bin);
    ASSERT_EQ(shown.height, 32);
    const fs::path png = draw("TWO.BIN", bin, {"--baud", "6400"});
    Rgb_picture plain;
    ASSERT_TRUE(read_png_rgb(png, plain));
    EXPECT_TRUE(plain == shown);
    const Probed p = probe(png);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.delays.size(), 36u);
    EXPECT_EQ(p.total(), 36);
    const std::vector<Rgb_picture> f = frames(png);
    ASSERT_EQ(f.size(), 36u);
    EXPECT_TRUE(f.back() == shown);
    // Frame 1 holds the first cells (ceil(n * 700 / 6400) <= 1: 9 bytes, 4 whole cells), the rest blank.
    EXPECT_EQ(f[1].at(4 * 9 - 1, 15), shown.at(4 * 9 - 1, 15));
    for (int y = 0; y < 16; ++y)
        for (int x = 4 * 9; x < f[1].width; ++x) ASSERT_EQ(f[1].at(x, y), 0u) << x << "," << y;
}

// The same drawing as a video through the recorder: it decodes, as long as
// the paced picture, its last frame the still picture's (FFV1 is lossless).
TEST_F(Animate, PacedVideoDecodesAtItsLength)
{
    if (skip_without_ffmpeg()) GTEST_SKIP() << "no ffmpeg";
    Bytes art;
    add(art, "A\033[DB\033[DC\033[DD");
    const Rgb_picture shown = still("MOVES.ANS", art);
    write_bytes(dir / "MOVES.ANS", art);
    for (const char* name : {"moves.mkv", "moves.webm"}) {
        SCOPED_TRACE(name);
        const Run_result r = run(ANSI2PNG_EXE, {"--baud", "700", "-o", name, "MOVES.ANS"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const Run_result probe = run(FFPROBE_PROGRAM, {"-v", "error", "-show_entries", "format=duration",
                                                       "-of", "csv=p=0", (dir / name).string()});
        ASSERT_EQ(probe.exit_code, 0) << probe.err;
        EXPECT_NEAR(std::stod(probe.out), 14.0 / 70, 1.5 / 70);
    }
    const std::vector<Rgb_picture> f = frames(dir / "moves.mkv", false);
    ASSERT_GE(f.size(), 5u);
    EXPECT_TRUE(f.back() == shown);
}

// With --music the pack's player renders the module into the video's sound;
// without it the sound is silence as long as the picture.
TEST_F(Animate, MusicIsTheVideosSound)
{
    if (skip_without_ffmpeg()) GTEST_SKIP() << "no ffmpeg";
    Mod_song song;
    song.title = "square";
    Mod_sample square{"square", {}, 64, 0, 32};
    for (int i = 0; i < 32; ++i) square.data.push_back(static_cast<int8_t>(i < 16 ? 100 : -100));
    song.samples = {square};
    song.patterns.resize(1);
    song.patterns[0][0][0] = Mod_note{1, mod_period(mod_note("C-2")), 0, 0};
    song.orders = {0};
    write_bytes(dir / "SONG.MOD", mod_bytes(song));
    Bytes art;
    add(art, std::string(70, 'x'));  // a second at 700 bit/s
    write_bytes(dir / "ART.ANS", art);
    auto loudest = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"--baud", "700"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"-o", "a.mkv", "ART.ANS"});
        const Run_result r = run(ANSI2PNG_EXE, args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const Run_result pcm = run(
            FFMPEG_PROGRAM, {"-v", "error", "-i", (dir / "a.mkv").string(), "-f", "s16le", "-ac", "1", "-"});
        EXPECT_EQ(pcm.exit_code, 0) << pcm.err;
        // 71 frames of 70 Hz at 44100 Hz.
        EXPECT_NEAR(static_cast<double>(pcm.out.size() / 2), 71.0 * 44100 / 70, 700);
        int most = 0;
        for (size_t i = 0; i + 1 < pcm.out.size(); i += 2) {
            int16_t v;
            std::memcpy(&v, &pcm.out[i], 2);
            most = std::max(most, std::abs(static_cast<int>(v)));
        }
        return most;
    };
    EXPECT_EQ(loudest({}), 0);
    EXPECT_GT(loudest({"--music", "SONG.MOD"}), 3000);
}

TEST_F(Animate, PacingMisuseIsAUsageError)
{
    write_bytes(dir / "A.ANS", Bytes{'a'});
    const std::vector<std::vector<std::string>> misuses = {
        {"--baud", "0", "-o", "out", "A.ANS"},
        {"--speed", "5", "-o", "out", "A.ANS"},
        {"--baud", "2400", "--tall", "-o", "out", "A.ANS"},
        {"-o", "a.webm", "A.ANS"},  // a video needs a pace
        {"--baud", "2400", "-o", "a.webm", "A.ANS", "A.ANS"},
        {"--music", "X.MOD", "--baud", "2400", "-o", "out", "A.ANS"},
    };
    for (const auto& args : misuses) {
        const Run_result r = run(ANSI2PNG_EXE, args);
        EXPECT_EQ(r.exit_code, 2) << args[0] << " " << args[1];
    }
}

// --- The fonts SAUCE names ------------------------------------------------------------

// Byte 80h drawn in the font's glyph: code page 866's А where 437's Ç is;
// the Amiga font in 8-dot cells; a name not covered is told and drawn in
// the VGA font.
TEST_F(Animate, FontsTheRecordNamesAreDrawn)
{
    const std::string art = "\033[0m\x80\xC4\r\n";
    const Rgb_picture vga = still("VGA.ANS", ansi_with_font(art, "IBM VGA"));
    struct Case {
        const char* font;
        int cell_width;
    };
    for (const Case c : {Case{"IBM VGA 866", 9}, Case{"Amiga Topaz 1", 8}, Case{"IBM EGA", 9}}) {
        SCOPED_TRACE(c.font);
        const Bitmap_font* font = font_for_sauce_name(c.font);
        ASSERT_NE(font, nullptr);
        const Rgb_picture p = still("F.ANS", ansi_with_font(art, c.font));
        EXPECT_EQ(p.width, 80 * c.cell_width);
        EXPECT_EQ(p.height, 25 * font->height);
        // Each dot of the two glyphs as the font has it: light grey on black.
        for (int g = 0; g < 2; ++g) {
            const unsigned char* rows = font_glyph(*font, g == 0 ? 0x80 : 0xC4);
            for (int y = 0; y < font->height; ++y)
                for (int x = 0; x < 8; ++x) {
                    const bool ink = rows[y] & (0x80 >> x);
                    ASSERT_EQ(p.at(g * c.cell_width + x, y), ink ? 0xAAAAAAu : 0u)
                        << g << ": " << x << "," << y;
                }
        }
        // The ninth dot of C4h (a line) carries on at 9 dots.
        if (c.cell_width == 9) {
            EXPECT_EQ(p.at(9 + 8, font->height / 2), p.at(9 + 7, font->height / 2));
        }
    }
    // Code page 866 draws another glyph than the VGA's at 80h.
    const Rgb_picture cyrillic = still("F.ANS", ansi_with_font(art, "IBM VGA 866"));
    bool differs = false;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 9; ++x) differs = differs || cyrillic.at(x, y) != vga.at(x, y);
    EXPECT_TRUE(differs);

    std::string err;
    Rgb_picture unknown;
    ASSERT_TRUE(read_png_rgb(draw("U.ANS", ansi_with_font(art, "Amiga MicroKnight"), {}, &err), unknown));
    EXPECT_NE(err.find("the font Amiga MicroKnight is not here; drawn in IBM VGA"), std::string::npos) << err;
    EXPECT_TRUE(unknown == vga);
}

// --- Text --------------------------------------------------------------------------

// Small inputs to their exact bytes on standard output. The screen starts
// in bright white, as the viewer's file list leaves it.
TEST_F(Animate, TextIsUtf8InTrueColour)
{
    const std::string grey = "\033[38;2;170;170;170;48;2;0;0;0m";
    const std::string white = "\033[38;2;255;255;255;48;2;0;0;0m";
    const std::string end = "\033[0m\n";
    auto blanks = [](int n) { return std::string(static_cast<size_t>(n), ' '); };
    Bytes two_by_two;  // BinaryText of 2 columns (FileType 1), iCE: C1h is blue on bright red
    for (uint8_t ch : {'A', 'B', 'C', 'D'}) {
        two_by_two.push_back(ch);
        two_by_two.push_back(ch == 'A' ? 0xC1 : 0x07);
    }
    const Bytes ice_record = sauce_record(5, 1, 0, 1, "");
    two_by_two.insert(two_by_two.end(), ice_record.begin(), ice_record.end());
    Bytes colours, full, blink, box;
    add(colours, "\033[0;31mA\033[1;32mB");
    add(full, std::string(80, 'x'));
    add(blink, "\033[5mZ");
    add(box, "\xC4\xDB");
    struct Case {
        const char* name;
        Bytes bytes;
        std::string want;
    };
    const Case cases[] = {
        {"COLOURS.ANS", colours,
         "\033[38;2;170;0;0;48;2;0;0;0mA\033[38;2;85;255;85mB\033[38;2;255;255;255m" + blanks(78) + end},
        {"ICE.BIN", two_by_two, "\033[38;2;0;0;170;48;2;255;85;85mA" + grey + "B" + end + grey + "CD" + end},
        // A line of the whole width, then nothing: no empty line after it.
        {"FULL.ANS", full, white + std::string(80, 'x') + end},
        {"BLINK.ANS", blink, "\033[5;38;2;255;255;255;48;2;0;0;0mZ\033[25m" + blanks(79) + end},
        {"BOX.ANS", box, white + "─█" + blanks(78) + end},
        {"CYR.ANS", ansi_with_font("\x80\x81", "IBM VGA 866"), white + "АБ" + blanks(78) + end},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(dir / c.name, c.bytes);
        const Run_result r = run(ANSI2PNG_EXE, {"--text", "-o", "-", c.name});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, c.want);
    }
    // To a folder: NAME.txt, the same bytes.
    write_bytes(dir / "COLOURS.ANS", colours);
    ASSERT_EQ(run(ANSI2PNG_EXE, {"--text", "-o", out.string(), "COLOURS.ANS"}).exit_code, 0);
    EXPECT_EQ(read_text(out / "COLOURS.txt"), cases[0].want);
    // Paced on a terminal: every byte still comes (the terminal ends lines with CR LF).
    int code = -1;
    const std::string shown = run_on_terminal(
        ANSI2PNG_EXE, {"--text", "--baud", "1000000", "-o", "-", "COLOURS.ANS"}, nullptr, dir, code);
    EXPECT_EQ(code, 0);
    std::string want = cases[0].want;
    want.insert(want.size() - 1, "\r");
    EXPECT_EQ(shown, want);
}
