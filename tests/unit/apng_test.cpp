// The animated PNG writer, read back by a small decoder here: every chunk's
// CRC, the sequence numbers, the frame count patched into acTL, the frames'
// regions and delays (equal pictures merged, long ones split), and each
// frame composed as the format says equal to the picture given.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "tools/ansi2png/apng.h"

namespace fs = std::filesystem;

namespace {

uint32_t be32(const uint8_t* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

struct Frame_control {
    uint32_t width, height, x, y;
    int delay_num, delay_den;
};

// What a reader makes of the file.
struct Read_back {
    bool crcs_ok = true;
    bool sequence_ok = true;
    uint32_t frames_said = 0, plays = 0;
    int depth = 0, width = 0, height = 0;
    bool still_outside = false;  // an IDAT before the first fcTL
    std::vector<uint8_t> still;  // its pixels
    std::vector<Frame_control> controls;
    std::vector<std::vector<uint8_t>> pictures;  // the canvas after each frame
};

// Filter-free lines of `depth`-bit indices, as the writer makes them.
bool unpack(const std::vector<uint8_t>& zdata, int depth, const Frame_control& c, int canvas_width,
            std::vector<uint8_t>& canvas)
{
    const size_t stride = (static_cast<size_t>(c.width) * depth + 7) / 8;
    std::vector<uint8_t> raw((stride + 1) * c.height);
    uLongf n = raw.size();
    if (uncompress(raw.data(), &n, zdata.data(), zdata.size()) != Z_OK || n != raw.size()) return false;
    for (uint32_t y = 0; y < c.height; ++y) {
        const uint8_t* line = &raw[y * (stride + 1)];
        if (line[0] != 0) return false;
        for (uint32_t x = 0; x < c.width; ++x) {
            const uint8_t v = depth == 4 ? (line[1 + x / 2] >> (x % 2 ? 0 : 4)) & 15 : line[1 + x];
            canvas[(c.y + y) * canvas_width + c.x + x] = v;
        }
    }
    return true;
}

Read_back read_back(const fs::path& path)
{
    Read_back r;
    std::vector<uint8_t> b;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return r;
    for (int c; (c = std::fgetc(f)) != EOF;) b.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    uint32_t next_sequence = 0;
    std::vector<uint8_t> canvas, data;
    bool have_control = false;
    Frame_control control{};
    auto finish_frame = [&] {
        if (!have_control) return;
        EXPECT_TRUE(unpack(data, r.depth, control, r.width, canvas));
        r.pictures.push_back(canvas);
    };
    for (size_t at = 8; at + 12 <= b.size();) {
        const uint32_t size = be32(&b[at]);
        const uint8_t* type = &b[at + 4];
        const uint8_t* body = &b[at + 8];
        const std::string name(reinterpret_cast<const char*>(type), 4);
        const uLong crc = crc32(0, type, 4 + size);
        if (crc != be32(body + size)) r.crcs_ok = false;
        if (name == "IHDR") {
            r.width = static_cast<int>(be32(body));
            r.height = static_cast<int>(be32(body + 4));
            r.depth = body[8];
            canvas.assign(static_cast<size_t>(r.width) * r.height, 0);
        } else if (name == "acTL") {
            r.frames_said = be32(body);
            r.plays = be32(body + 4);
        } else if (name == "fcTL" || name == "fdAT") {
            if (be32(body) != next_sequence++) r.sequence_ok = false;
            if (name == "fdAT") data.insert(data.end(), body + 4, body + size);
            if (name == "fcTL") {
                finish_frame();
                control = {be32(body + 4),  be32(body + 8),           be32(body + 12),
                           be32(body + 16), body[20] << 8 | body[21], body[22] << 8 | body[23]};
                r.controls.push_back(control);
                have_control = true;
                data.clear();
            }
        } else if (name == "IDAT") {
            if (!have_control) {
                r.still_outside = true;
                r.still.assign(canvas.size(), 0);
                std::vector<uint8_t> z(body, body + size);
                EXPECT_TRUE(unpack(
                    z, r.depth, {static_cast<uint32_t>(r.width), static_cast<uint32_t>(r.height), 0, 0, 0, 0},
                    r.width, r.still));
            } else {
                data.insert(data.end(), body, body + size);
            }
        } else if (name == "IEND") {
            finish_frame();
        }
        at += 12 + size;
    }
    return r;
}

class Apng_writer : public ::testing::Test {
protected:
    fs::path path = fs::temp_directory_path() / ("apng_test_" + std::to_string(getpid()) + ".png");
    static constexpr int width = 12, height = 10;
    std::vector<uint32_t> palette = {0xFF000000, 0xFFAA0000, 0xFF00AA00, 0xFF0000AA};

    void TearDown() override { fs::remove(path); }

    // A picture of colour `c` with lines [from, to) in colour `mark`.
    std::vector<uint8_t> picture(uint8_t c, int from = 0, int to = 0, uint8_t mark = 0) const
    {
        std::vector<uint8_t> p(width * height, c);
        for (int y = from; y < to; ++y)
            for (int x = 3; x < 7; ++x) p[y * width + x] = mark;
        return p;
    }
};

}  // namespace

TEST_F(Apng_writer, FramesMergeSplitAndComposeToThePicturesGiven)
{
    std::string why;
    Apng* a = apng_open(path.string(), width, height, palette, 0, nullptr, why);
    ASSERT_NE(a, nullptr) << why;
    const std::vector<uint8_t> first = picture(1), second = picture(1, 5, 8, 3), third = picture(2);
    ASSERT_TRUE(apng_add(a, first.data(), 3, why));
    ASSERT_TRUE(apng_add(a, first.data(), 2, why));  // the same: 5 in all
    ASSERT_TRUE(apng_add(a, second.data(), 70000, why));
    ASSERT_TRUE(apng_add(a, third.data(), 1, why));
    ASSERT_TRUE(apng_finish(a, why)) << why;

    const Read_back r = read_back(path);
    EXPECT_TRUE(r.crcs_ok);
    EXPECT_TRUE(r.sequence_ok);
    EXPECT_FALSE(r.still_outside);
    EXPECT_EQ(r.depth, 4);
    EXPECT_EQ(r.plays, 0u);
    ASSERT_EQ(r.controls.size(), 4u);
    EXPECT_EQ(r.frames_said, 4u);
    // The first frame whole; the second only its changed lines, whole lines;
    // its 70000 frames split at the largest delay, the rest a frame of one
    // unchanged dot; the third whole again (every line changed).
    const std::vector<std::vector<uint32_t>> want = {
        {width, height, 0, 0, 5}, {width, 3, 0, 5, 65535}, {1, 1, 0, 0, 4465}, {width, height, 0, 0, 1}};
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const Frame_control& c = r.controls[i];
        EXPECT_EQ(c.width, want[i][0]);
        EXPECT_EQ(c.height, want[i][1]);
        EXPECT_EQ(c.x, want[i][2]);
        EXPECT_EQ(c.y, want[i][3]);
        EXPECT_EQ(c.delay_num, static_cast<int>(want[i][4]));
        EXPECT_EQ(c.delay_den, apng_ticks_per_second);
    }
    ASSERT_EQ(r.pictures.size(), 4u);
    EXPECT_EQ(r.pictures[0], first);
    EXPECT_EQ(r.pictures[1], second);
    EXPECT_EQ(r.pictures[2], second);
    EXPECT_EQ(r.pictures[3], third);
}

// A still picture is the default one, outside the animation: plain readers
// show it, and the frames are all fdAT after it.
TEST_F(Apng_writer, StillPictureStandsOutsideTheAnimation)
{
    std::string why;
    const std::vector<uint8_t> still = picture(3, 0, 10, 2), blank = picture(0);
    Apng* a = apng_open(path.string(), width, height, palette, 1, still.data(), why);
    ASSERT_NE(a, nullptr) << why;
    ASSERT_TRUE(apng_add(a, blank.data(), 1, why));
    ASSERT_TRUE(apng_add(a, still.data(), 1, why));
    EXPECT_EQ(apng_frame_count(a), 2);
    ASSERT_TRUE(apng_finish(a, why)) << why;
    const Read_back r = read_back(path);
    EXPECT_TRUE(r.crcs_ok);
    EXPECT_TRUE(r.sequence_ok);
    EXPECT_TRUE(r.still_outside);
    EXPECT_EQ(r.still, still);
    EXPECT_EQ(r.plays, 1u);
    EXPECT_EQ(r.frames_said, 2u);
    ASSERT_EQ(r.pictures.size(), 2u);
    EXPECT_EQ(r.pictures[0], blank);
    EXPECT_EQ(r.pictures[1], still);
}

// What cannot be written leaves nothing behind.
TEST_F(Apng_writer, FailuresLeaveNoFile)
{
    std::string why;
    EXPECT_EQ(apng_open(path.string(), 0, 5, palette, 0, nullptr, why), nullptr);
    EXPECT_EQ(apng_open(path.string(), 5, 5, {}, 0, nullptr, why), nullptr);
    EXPECT_EQ(apng_open("/nonexistent-folder/x.png", 5, 5, palette, 0, nullptr, why), nullptr);
    EXPECT_FALSE(why.empty());
    Apng* a = apng_open(path.string(), width, height, palette, 0, nullptr, why);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(apng_finish(a, why));  // no frames
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path.string() + ".part"));
}
