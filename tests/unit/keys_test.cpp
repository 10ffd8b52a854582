// The US keyboard table against the entries a PC BIOS reports.
#include <gtest/gtest.h>

#include "platform/machine/cp437.h"
#include "platform/machine/keys.h"

namespace {

TEST(Keys, CharactersGiveScanCodeAndCharacter)
{
    // The high byte is the scan code and the low byte the character, so 'a' and 'A' share 0x1E. A
    // newline becomes Enter's 0x0D; 0xC5 has no key and gets scan code 0, while 0x01 gives no
    // entry.
    const struct {
        uint8_t ch;
        uint16_t entry;
    } cases[] = {{'a', 0x1E61},  {'A', 0x1E41},  {'1', 0x0231},  {'!', 0x0221}, {' ', 0x3920},  {'+', 0x0D2B},
                 {'-', 0x0C2D},  {'.', 0x342E},  {',', 0x332C},  {'?', 0x353F}, {'\\', 0x2B5C}, {'~', 0x297E},
                 {'\n', 0x1C0D}, {'\t', 0x0F09}, {0xC5, 0x00C5}, {0x01, 0}};
    for (const auto& c : cases) EXPECT_EQ(key_entry_for_char(c.ch), c.entry) << int(c.ch);
}

TEST(Keys, AltAndCtrlCombinations)
{
    // Alt entries carry character 0, and digits leave their plain scan codes: '1' moves from 0x02
    // to 0x78, and '0' comes last at 0x81.
    EXPECT_EQ(key_entry_alt('x'), 0x2D00);
    EXPECT_EQ(key_entry_alt('N'), 0x3100);
    EXPECT_EQ(key_entry_alt('1'), 0x7800);
    EXPECT_EQ(key_entry_alt('0'), 0x8100);
    // Ctrl turns a letter of either case into its place in the alphabet: Z gives 26, 0x1A.
    EXPECT_EQ(key_entry_ctrl('c'), 0x2E03);
    EXPECT_EQ(key_entry_ctrl('Z'), 0x2C1A);
}

TEST(Keys, NamedKeysWithModifiers)
{
    EXPECT_EQ(key_entry_named("F1"), 0x3B00);
    EXPECT_EQ(key_entry_named("f1", mod_shift), 0x5400);
    EXPECT_EQ(key_entry_named("F1", mod_ctrl), 0x5E00);
    EXPECT_EQ(key_entry_named("F1", mod_alt), 0x6800);
    EXPECT_EQ(key_entry_named("F12", mod_alt), 0x8C00);
    EXPECT_EQ(key_entry_named("Tab", mod_shift), 0x0F00);
    EXPECT_EQ(key_entry_named("Left", mod_ctrl), 0x7300);
    // Unknown names yield 0, which no real key uses here.
    EXPECT_EQ(key_entry_named("F13"), 0);
    EXPECT_EQ(key_entry_named("Bogus"), 0);
}

TEST(Cp437, RoundTripsEveryGlyph)
{
    for (int c = 1; c < 256; ++c)
        EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<uint8_t>(c))), c) << c;
    EXPECT_EQ(cp437_utf8(0xC9), "\xE2\x95\x94");  // double top-left corner
    EXPECT_EQ(cp437_utf8('A'), "A");
    EXPECT_EQ(unicode_to_cp437(0x4E2D), -1);
}

}  // namespace
