// Shot files: the .bin and .txt layouts that tests outside the project read,
// the PNG, and names that would leave the shots folder.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <png.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "platform/screen/render.h"
#include "platform/screen/shot.h"

namespace {

struct Shot_folder {
    std::string root;   // a scratch folder of the test
    std::string shots;  // root/shots: the machine's shots folder
};

// Scratch folders made by the tests, removed when each test ends.
std::vector<std::string> scratch_folders;

// Hands back the paths of a fresh private machine whose shots_dir points into a new scratch
// folder, under TMPDIR when that is set and not empty, else under /tmp. It may be called several
// times in one test, since each folder is registered for TearDown. The checks are EXPECT because
// ASSERT needs a function that returns void.
Shot_folder make_machine_with_folder()
{
    machine_create_private();
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/shot-test-XXXXXX";
    // mkdtemp fills in the XXXXXX inside templ itself, so the string holds the real path only from
    // here on; registering it or building f earlier would keep the raw pattern.
    EXPECT_NE(mkdtemp(templ.data()), nullptr);
    scratch_folders.push_back(templ);
    Shot_folder f{templ, templ + "/shots"};
    EXPECT_EQ(mkdir(f.shots.c_str(), 0700), 0);
    std::snprintf(machine()->host.shots_dir, sizeof machine()->host.shots_dir, "%s", f.shots.c_str());
    return f;
}

// A file that can't be opened reads as an empty string, so callers see a missing file as a wrong
// size or content.
std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Names come in readdir's order, which is not sorted, so a test that expects several must sort
// them first. A folder that can't be opened gives an empty list.
std::vector<std::string> names_in(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
    return names;
}

// Each newline ends one line, so blank rows count: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    // After the loop start is one past the last newline, which equals the size only when nothing
    // follows it. Empty text passes with no lines.
    EXPECT_EQ(start, text.size()) << "text does not end in a newline";
    return lines;
}

// Writes straight into text memory, two bytes a cell, character then attribute, with rows of 80
// cells: column 79 of row 1 is byte (80 + 79) * 2 = 318. It fits 80-column modes only, and text
// running past column 79 goes on into the next row.
void write_text(int col, int row, const char* s, uint8_t attr = 0x07)
{
    for (int i = 0; s[i]; ++i) {
        machine()->text[(row * 80 + col + i) * 2] = static_cast<uint8_t>(s[i]);
        machine()->text[(row * 80 + col + i) * 2 + 1] = attr;
    }
}

}  // namespace

class Shot : public testing::Test {
protected:
    // Runs after a failed ASSERT too, so a test may return early without leaving its folders
    // behind.
    void TearDown() override
    {
        for (const std::string& dir : scratch_folders) std::filesystem::remove_all(dir);
        scratch_folders.clear();
    }
};

// The layout is 4000 bytes of text (80 * 25 cells of two bytes), 64000 of frame buffer (320 *
// 200), 768 of DAC (256 * 3) and the mode byte: 68769 in all, with the mode at offset 68768.
TEST_F(Shot, BinHoldsTextFrameBufferDacAndMode)
{
    Shot_folder f = make_machine_with_folder();
    Machine& m = *machine();
    set_video_mode(0x13);
    for (int i = 0; i < 32768; ++i) m.text[i] = static_cast<uint8_t>(i * 3 + 1);
    // Mixing in the high byte makes neighbouring 256-byte blocks differ: byte 0 is 0 but byte 256
    // is 1. A plain count would repeat every 256 bytes and hide a block copied from the wrong
    // offset.
    for (int i = 0; i < 65536; ++i) m.vram[i] = static_cast<uint8_t>(i ^ (i >> 8));
    for (int i = 0; i < 768; ++i) m.dac[i] = static_cast<uint8_t>(i % 64);
    ASSERT_TRUE(take_shot("layout"));
    std::string bin = read_all(f.shots + "/layout.bin");
    ASSERT_EQ(bin.size(), 68769u);
    EXPECT_EQ(0, std::memcmp(bin.data(), m.text, 4000));
    EXPECT_EQ(0, std::memcmp(bin.data() + 4000, m.vram, 64000));
    EXPECT_EQ(0, std::memcmp(bin.data() + 68000, m.dac, 768));
    EXPECT_EQ(static_cast<uint8_t>(bin[68768]), 0x13);
    // No half-written leftovers beside the three files.
    auto names = names_in(f.shots);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"layout.bin", "layout.png", "layout.txt"}));
}

TEST_F(Shot, TxtIsTwentyFiveTrimmedUtf8Lines)
{
    Shot_folder f = make_machine_with_folder();
    // The two inner spaces must survive while the three at the end are trimmed.
    write_text(0, 0, "Hello  world   ");
    // The last cell of a row: the 79 blanks before it are kept, since trimming works on the right
    // end alone.
    write_text(79, 1, "X");
    machine()->text[(2 * 80 + 0) * 2] = 0xC4;  // box line
    machine()->text[(2 * 80 + 1) * 2] = 0xDB;  // full block
    machine()->text[(2 * 80 + 2) * 2] = 0x00;  // shows as a blank
    machine()->text[(2 * 80 + 3) * 2] = 'a';
    write_text(0, 24, "last");
    ASSERT_TRUE(take_shot("text"));
    std::vector<std::string> lines = lines_of(read_all(f.shots + "/text.txt"));
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[0], "Hello  world");
    EXPECT_EQ(lines[1], std::string(79, ' ') + "X");
    EXPECT_EQ(lines[2], "\u2500\u2588 a");
    for (int row = 3; row < 24; ++row) EXPECT_EQ(lines[row], "") << row;
    EXPECT_EQ(lines[24], "last");
    // Ties the file to text_screen_utf8(), which the forty-column test then calls without taking a
    // shot.
    EXPECT_EQ(read_all(f.shots + "/text.txt"), text_screen_utf8());
}

TEST_F(Shot, TxtOfFortyColumnModeHasFortyCellRows)
{
    make_machine_with_folder();
    set_video_mode(1);
    Machine& m = *machine();
    m.text[39 * 2] = 'E';
    m.text[40 * 2] = 'N';  // first cell of the second row
    std::vector<std::string> lines = lines_of(text_screen_utf8());
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[0], std::string(39, ' ') + "E");
    EXPECT_EQ(lines[1], "N");
}

namespace {

// colour_type and bit_depth are those stored in the file, while rgb holds the expanded picture,
// three bytes a pixel, row after row without padding.
struct Png_image {
    int width = 0, height = 0, colour_type = -1, bit_depth = 0;
    std::vector<uint8_t> rgb;
};

// Returns false when the file is missing or libpng reports an error; img may then be partly
// filled.
bool read_png(const std::string& path, Png_image& img)
{
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // setjmp gives 0 at first. An error inside libpng jumps back here with another value, so this
    // block is the one clean-up for failures in the calls below.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(fp);
        return false;
    }
    png_init_io(png, fp);
    png_read_info(png, info);
    img.width = static_cast<int>(png_get_image_width(png, info));
    img.height = static_cast<int>(png_get_image_height(png, info));
    // Must be read before the expansion is applied: after png_read_update_info the info describes
    // the RGB output, and an indexed file could no longer be told from an RGB one.
    img.colour_type = png_get_color_type(png, info);
    img.bit_depth = png_get_bit_depth(png, info);
    // Indexed pictures come out as the RGB they stand for.
    png_set_expand(png);
    png_read_update_info(png, info);
    // Rows are read into slots of width * 3 bytes, so a picture with another row size, such as RGB
    // with alpha at width * 4, would overrun them. It takes the same way out as a libpng error.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(img.width) * 3) longjmp(png_jmpbuf(png), 1);
    img.rgb.resize(static_cast<size_t>(img.width) * img.height * 3);
    for (int y = 0; y < img.height; ++y)
        png_read_row(png, &img.rgb[static_cast<size_t>(y) * img.width * 3], nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(fp);
    return true;
}

}  // namespace

// The PNG of a shot shows what render_screen draws, pixel for pixel, in the
// phases a shot uses (blinking characters shown, the cursor drawn): 80 and
// 40 columns with a blinking cell and the cursor on a coloured cell, mode 7,
// and mode 13h through a DAC and attribute map of its own.
TEST_F(Shot, PngIsTheRenderedScreenPixelForPixel)
{
    struct Case {
        uint8_t mode;
        int width, height;
        int colour_type, bit_depth;
    } cases[] = {{3, 720, 400, PNG_COLOR_TYPE_PALETTE, 4},
                 {1, 360, 400, PNG_COLOR_TYPE_PALETTE, 4},
                 {7, 720, 400, PNG_COLOR_TYPE_PALETTE, 4},
                 {0x13, 320, 200, PNG_COLOR_TYPE_PALETTE, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode));
        Shot_folder f = make_machine_with_folder();
        set_video_mode(c.mode);
        Machine& m = *machine();
        // Modes 0 and 1 have 40 columns. Mode 13h also gets 80 here, but its picture comes from
        // vram.
        const int columns = c.mode <= 1 ? 40 : 80;
        for (int i = 0; i < columns * 25; ++i) {
            m.text[i * 2] = static_cast<uint8_t>(i * 7 + 3);
            m.text[i * 2 + 1] = static_cast<uint8_t>(i * 13 + 1);
        }
        // 0x9E is the blink bit 0x80, background 1 and foreground 14, in row 1, column 2.
        m.text[(1 * columns + 2) * 2 + 1] = 0x9E;  // blinking yellow on blue
        m.bios[bda_cursor_pos] = 5;
        m.bios[bda_cursor_pos + 1] = 3;
        m.bios[bda_cursor_start] = 2;
        m.bios[bda_cursor_end] = 7;
        // i / 250 runs from 0 to 255 over the 64000 pixels, so all 256 palette indices occur; i %
        // 7 varies them along a row, and sums above 255 wrap.
        for (int i = 0; i < 64000; ++i) m.vram[i] = static_cast<uint8_t>(i / 250 + i % 7);
        // A DAC unlike the BIOS one (every entry its own colour, the 6-bit
        // values at both ends) and a remapped attribute map.
        for (int i = 0; i < 768; ++i) m.dac[i] = static_cast<uint8_t>((i * 37 + i / 3) % 64);
        m.dac[0] = 63;
        m.dac[767] = 0;
        // Runs from 255 down to 120, far from entries 0 to 15, so colours looked up without the
        // map would come out different.
        for (int i = 0; i < 16; ++i) m.attr_map[i] = static_cast<uint8_t>(255 - i * 9);
        ASSERT_TRUE(take_shot("pic"));
        Png_image img;
        ASSERT_TRUE(read_png(f.shots + "/pic.png", img));
        EXPECT_EQ(img.width, c.width);
        EXPECT_EQ(img.height, c.height);
        EXPECT_EQ(img.colour_type, c.colour_type);
        EXPECT_EQ(img.bit_depth, c.bit_depth);
        Frame frame;
        // Draws from the same machine state the shot was taken from, so nothing may change m
        // between the two.
        render_screen(m, frame, true, true);
        // Stops the test on a size mismatch, as the loop below indexes both buffers by the same
        // pixel.
        ASSERT_EQ(frame.pixels.size() * 3, img.rgb.size());
        for (size_t i = 0; i < frame.pixels.size(); ++i) {
            uint32_t p = frame.pixels[i];
            ASSERT_EQ(img.rgb[i * 3], (p >> 16) & 0xFF) << "pixel " << i;
            ASSERT_EQ(img.rgb[i * 3 + 1], (p >> 8) & 0xFF) << "pixel " << i;
            ASSERT_EQ(img.rgb[i * 3 + 2], p & 0xFF) << "pixel " << i;
        }
    }
}

// write_png takes any frame: up to 256 colours as an indexed picture, more
// as RGB, the same pixels either way; an odd width packs its last index alone.
TEST_F(Shot, WritePngKeepsEveryPixelOfAnyFrame)
{
    struct Case {
        int width, height;
        uint32_t colours;
        int colour_type, bit_depth;
    } cases[] = {{7, 5, 16, PNG_COLOR_TYPE_PALETTE, 4},
                 {21, 3, 16, PNG_COLOR_TYPE_PALETTE, 4},
                 {33, 20, 256, PNG_COLOR_TYPE_PALETTE, 8},
                 {64, 64, 4096, PNG_COLOR_TYPE_RGB, 8},
                 {1, 1, 1, PNG_COLOR_TYPE_PALETTE, 4}};
    Shot_folder f = make_machine_with_folder();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.colours << " colours");
        Frame frame;
        frame.width = c.width;
        frame.height = c.height;
        for (int i = 0; i < c.width * c.height; ++i) {
            // The multiplier is odd and each colour count a power of two, so any run of c.colours
            // pixels meets each k once. The 64 by 64 frame thus has exactly 4096 colours, and the
            // 35 pixels of the first case cover all 16.
            uint32_t k = static_cast<uint32_t>(i * 2654435761u) % c.colours;
            // 0x010307 is odd too, so different k stay different in 24 bits: 1 gives 0x010307, 2
            // gives 0x02060E. The top byte is no part of the colour and is masked off in the
            // comparison.
            frame.pixels.push_back(0xFF000000u | (k * 0x010307u & 0xFFFFFFu));
        }
        ASSERT_TRUE(write_png(f.shots + "/any.png", frame));
        Png_image img;
        ASSERT_TRUE(read_png(f.shots + "/any.png", img));
        EXPECT_EQ(img.colour_type, c.colour_type);
        EXPECT_EQ(img.bit_depth, c.bit_depth);
        ASSERT_EQ(img.width, c.width);
        ASSERT_EQ(img.height, c.height);
        for (size_t i = 0; i < frame.pixels.size(); ++i) {
            uint32_t p = frame.pixels[i];
            uint32_t got = (uint32_t{img.rgb[i * 3]} << 16) | (img.rgb[i * 3 + 1] << 8) | img.rgb[i * 3 + 2];
            ASSERT_EQ(got, p & 0xFFFFFFu) << "pixel " << i;
        }
    }
    // All five cases wrote to one name, so each write replaced the last and left no temporary
    // file.
    EXPECT_EQ(names_in(f.shots), std::vector<std::string>{"any.png"});
}

TEST_F(Shot, NamesThatLeaveTheFolderAreRefused)
{
    Shot_folder f = make_machine_with_folder();
    // "x..y" would stay inside the folder, yet it is refused as well: two dots anywhere in a name
    // are enough.
    for (const char* name : {"../escape", "..", "a/b", "/tmp/abs", "", "x..y"}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(take_shot(name)) << name;
        std::string err = testing::internal::GetCapturedStderr();
        // An empty string is found in any text, so the check would prove nothing for the empty
        // name.
        if (*name) {
            EXPECT_NE(err.find(name), std::string::npos) << err;
        }
    }
    EXPECT_TRUE(names_in(f.shots).empty());
    // "../escape" would land in root, beside shots, so the parent folder is checked too.
    auto root = names_in(f.root);
    EXPECT_EQ(root, std::vector<std::string>{"shots"});
}

TEST_F(Shot, MissingFolderFailsCleanly)
{
    Shot_folder f = make_machine_with_folder();
    std::snprintf(machine()->host.shots_dir, sizeof machine()->host.shots_dir, "%s/absent", f.shots.c_str());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(take_shot("lost"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("lost"), std::string::npos);
    // Also shows that take_shot doesn't create the absent folder, which would be listed here.
    EXPECT_TRUE(names_in(f.shots).empty());

    Frame empty;
    EXPECT_FALSE(write_png(f.shots + "/empty.png", empty));
    EXPECT_TRUE(names_in(f.shots).empty());
}

// A .part name that is a link (left by someone else in the shots folder) is
// never written through: that shot fails and the far file keeps its bytes.
TEST_F(Shot, PartFileThatIsALinkIsNotWrittenThrough)
{
    Shot_folder f = make_machine_with_folder();
    std::string victim = f.root + "/victim.txt";
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the shot is taken.
    std::ofstream(victim) << "victim";
    ASSERT_EQ(symlink(victim.c_str(), (f.shots + "/screen.txt.part").c_str()), 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(take_shot("screen"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("screen"), std::string::npos);
    EXPECT_EQ(read_all(victim), "victim");
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and report the plain file behind it.
    ASSERT_EQ(lstat((f.shots + "/screen.txt.part").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The other files of the shot are written as usual.
    EXPECT_EQ(read_all(f.shots + "/screen.bin").size(), 4000u + 64000u + 768u + 1u);
}
