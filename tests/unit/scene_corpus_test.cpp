// The generated corpus: its bytes depend on the seed alone (stored digests
// of screens drawn from it rely on that), and its files keep the shape the
// benchmarks count on.
#include <gtest/gtest.h>

#include <algorithm>

#include "tools/art/scene_corpus.h"

namespace {

uint32_t le32(const std::string& s, std::size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    return v;
}

// An ESC [ n C somewhere in the bytes.
bool has_cursor_forward(const std::string& s)
{
    for (std::size_t at = s.find("\x1b["); at != std::string::npos; at = s.find("\x1b[", at + 1)) {
        std::size_t p = at + 2;
        while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
        if (p > at + 2 && p < s.size() && s[p] == 'C') return true;
    }
    return false;
}

TEST(SceneCorpus, SameSeedSameBytesOtherSeedOtherBytes)
{
    auto a = scene_corpus(7, 12), b = scene_corpus(7, 12), c = scene_corpus(8, 12);
    ASSERT_EQ(a.size(), 12u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].name, b[i].name);
        EXPECT_EQ(a[i].bytes, b[i].bytes) << a[i].name;
    }
    int differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differ += a[i].bytes != c[i].bytes;
    EXPECT_EQ(differ, 12);
    EXPECT_EQ(scene_art(3, 5000), scene_art(3, 5000));
    EXPECT_NE(scene_art(3, 5000), scene_art(4, 5000));
}

TEST(SceneCorpus, FilesHaveTheirSizeEndAndRecord)
{
    int art = 0, text = 0;
    for (const Scene_file& f : scene_corpus(1, 60)) {
        EXPECT_EQ(f.name.size(), 12u) << f.name;
        EXPECT_GE(f.bytes.size(), 400u) << f.name;
        EXPECT_LE(f.bytes.size(), 155u * 1024) << f.name;
        std::size_t end = f.bytes.find('\x1a');
        ASSERT_NE(end, std::string::npos) << f.name;
        if (f.name.ends_with(".ANS")) {
            ++art;
            // 1Ah, then exactly the 128-byte record, whose file size is the art before it.
            ASSERT_EQ(f.bytes.size(), end + 1 + 128) << f.name;
            EXPECT_EQ(f.bytes.compare(end + 1, 7, "SAUCE00"), 0) << f.name;
            EXPECT_EQ(le32(f.bytes, end + 1 + 90), end) << f.name;
            // Colour changes and cursor moves in it; past a few KB, taller than a screen.
            EXPECT_NE(f.bytes.find("\x1b[1;"), std::string::npos) << f.name;
            EXPECT_TRUE(has_cursor_forward(f.bytes)) << f.name;
            if (f.bytes.size() > 16 * 1024) {
                EXPECT_GT(std::count(f.bytes.begin(), f.bytes.end(), '\n'), 25) << f.name;
            }
        } else {
            ++text;
            EXPECT_EQ(end, f.bytes.size() - 1) << f.name;
            EXPECT_NE(f.bytes.find("\r\n"), std::string::npos) << f.name;
        }
    }
    EXPECT_GT(art, text);
    EXPECT_GT(text, 0);
}

TEST(SceneCorpus, SizesSpreadOverTheRange)
{
    std::size_t small = 0, large = 0;
    for (const Scene_file& f : scene_corpus(2, 100)) {
        small += f.bytes.size() < 4096;
        large += f.bytes.size() > 64 * 1024;
    }
    EXPECT_GE(small, 15u);
    EXPECT_GE(large, 5u);
}

}  // namespace
