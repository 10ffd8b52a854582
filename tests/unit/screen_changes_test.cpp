// The lines a look redraws: exactly the rows a change touches (cells, a
// blink, the cursor), everything when the colours or the mode change, and,
// over any run of changes, a picture redrawn only there that equals the
// whole screen rendered afresh.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "platform/screen/render.h"
#include "platform/screen/screen_changes.h"

namespace {

Machine& fresh_machine(uint8_t mode = 3)
{
    machine_create_private();
    set_video_mode(mode);
    return *machine();
}

std::string spans_text(const std::vector<Line_span>& spans)
{
    std::string s;
    for (const Line_span& span : spans)
        s += "[" + std::to_string(span.first) + "," + std::to_string(span.end) + ")";
    return s;
}

// Draws what a look asks for into `picture`, as the window does.
std::string look(const Machine& m, bool blink_on, bool cursor_on, Drawn_screen& drawn, Frame& picture,
                 bool* state_changed = nullptr)
{
    std::vector<Line_span> spans;
    bool changed = false;
    screen_changes(m, blink_on, cursor_on, drawn, spans, changed);
    for (const Line_span& span : spans)
        render_screen_lines(m, picture, blink_on, cursor_on, span.first, span.end);
    if (state_changed) *state_changed = changed;
    return spans_text(spans);
}

}  // namespace

TEST(ScreenChanges, EachChangeRedrawsTheRowsItTouches)
{
    struct Case {
        const char* what;
        uint8_t mode;
        void (*change)(Machine&);
        bool blink_on_after, cursor_on_after;
        const char* lines;
        bool state_changed;
    };
    // Before each change: the screen drawn with both phases on, the cursor
    // (visible, the mode set's shape) at row 2, column 0, a blinking cell at row 3.
    const Case cases[] = {
        {"nothing", 3, [](Machine&) {}, true, true, "", false},
        {"a cell", 3, [](Machine& m) { m.text[(7 * 80 + 10) * 2] = 'x'; }, true, true, "[112,128)", true},
        {"an attribute only", 3, [](Machine& m) { m.text[(24 * 80 + 79) * 2 + 1] = 0x1F; }, true, true,
         "[384,400)", true},
        {"two rows that meet", 3,
         [](Machine& m) {
             m.text[(4 * 80) * 2] = 'a';
             m.text[(5 * 80) * 2] = 'b';
         },
         true, true, "[64,96)", true},
        {"the blink phase", 3, [](Machine&) {}, false, true, "[48,64)", false},
        {"the cursor phase", 3, [](Machine&) {}, true, false, "[32,48)", false},
        {"the cursor moved", 3, [](Machine& m) { m.bios[bda_cursor_pos + 1] = 10; }, true, true,
         "[32,48)[160,176)", true},
        {"the cursor's shape", 3, [](Machine& m) { m.bios[bda_cursor_start] = 0; }, true, true, "[32,48)",
         true},
        {"the cursor hidden", 3, [](Machine& m) { m.bios[bda_cursor_start] = 0x20; }, true, true, "[32,48)",
         true},
        {"the cursor off the screen", 3, [](Machine& m) { m.bios[bda_cursor_pos + 1] = 30; }, true, true,
         "[32,48)", true},
        {"text memory past the screen", 3, [](Machine& m) { m.text[4000] = 'x'; }, true, true, "", false},
        {"the attribute map", 3, [](Machine& m) { m.attr_map[1] = 9; }, true, true, "[0,400)", true},
        {"a DAC entry", 3, [](Machine& m) { m.dac[700] = 5; }, true, true, "[0,400)", true},
        {"the mode", 3, [](Machine&) { set_video_mode(1); }, true, true, "[0,400)", true},
        {"a cell of 40-column text", 1, [](Machine& m) { m.text[(24 * 40 + 39) * 2] = 'x'; }, true, true,
         "[384,400)", true},
        {"a pixel", 0x13, [](Machine& m) { m.vram[150 * 320 + 319] = 9; }, true, true, "[150,151)", true},
        {"pixels on lines that meet", 0x13,
         [](Machine& m) {
             m.vram[10 * 320] = 1;
             m.vram[11 * 320 + 5] = 1;
             m.vram[13 * 320] = 1;
         },
         true, true, "[10,12)[13,14)", true},
        {"the phases in mode 13h", 0x13, [](Machine&) {}, false, false, "", false},
        {"the palette in mode 13h", 0x13, [](Machine& m) { m.dac[3] = 63; }, true, true, "[0,200)", true},
    };
    for (const Case& c : cases) {
        Machine& m = fresh_machine(c.mode);
        if (c.mode != 0x13) {
            bios_set_cursor(0, 2);
            m.text[(3 * 80 + 5) * 2] = 'B';
            m.text[(3 * 80 + 5) * 2 + 1] = 0x8E;
        }
        Drawn_screen drawn;
        Frame picture;
        EXPECT_EQ(look(m, true, true, drawn, picture), c.mode == 0x13 ? "[0,200)" : "[0,400)") << c.what;
        c.change(m);
        bool state_changed = false;
        EXPECT_EQ(look(m, c.blink_on_after, c.cursor_on_after, drawn, picture, &state_changed), c.lines)
            << c.what;
        EXPECT_EQ(state_changed, c.state_changed) << c.what;
        // Once drawn, the same look again finds nothing.
        EXPECT_EQ(look(m, c.blink_on_after, c.cursor_on_after, drawn, picture), "") << c.what;
    }
}

TEST(ScreenChanges, NoBlinkingCellAndAHiddenCursorMeanNoRedrawForThePhases)
{
    Machine& m = fresh_machine(3);
    m.bios[bda_cursor_start] = 0x20;
    Drawn_screen drawn;
    Frame picture;
    look(m, true, true, drawn, picture);
    EXPECT_EQ(look(m, false, false, drawn, picture), "");
    EXPECT_EQ(look(m, true, false, drawn, picture), "");
}

// Random changes of every kind a program makes, looked at in random
// phases: the picture drawn only where the looks say always equals the
// whole screen rendered afresh.
TEST(ScreenChanges, PictureRedrawnOnlyWhereChangedEqualsAWholeRender)
{
    Machine& m = fresh_machine(3);
    std::mt19937 rng(14);
    Drawn_screen drawn;
    Frame picture, whole;
    const uint8_t modes[] = {3, 1, 7, 0x13};
    for (int step = 0; step < 3000; ++step) {
        int changes = static_cast<int>(rng() % 4);
        for (int i = 0; i < changes; ++i) {
            switch (rng() % 40) {
            case 0: set_video_mode(modes[rng() % 4]); break;
            case 1: m.dac[rng() % 768] = static_cast<uint8_t>(rng() % 64); break;
            case 2: m.attr_map[rng() % 16] = static_cast<uint8_t>(rng()); break;
            case 3: m.bios[bda_cursor_start] = static_cast<uint8_t>(rng() % 40); break;
            case 4: m.bios[bda_cursor_end] = static_cast<uint8_t>(rng() % 16); break;
            case 5:
            case 6: bios_set_cursor(static_cast<int>(rng() % 82), static_cast<int>(rng() % 27)); break;
            default:
                if (m.bios[bda_video_mode] == 0x13) {
                    m.vram[rng() % 64000] = static_cast<uint8_t>(rng());
                } else {
                    // Blinking attributes often, so the blink phase has cells to hide.
                    m.text[rng() % 4000] = static_cast<uint8_t>(rng() % 3 == 0 ? 0x80 | rng() : rng());
                }
            }
        }
        bool blink_on = rng() % 2 == 0, cursor_on = rng() % 2 == 0;
        look(m, blink_on, cursor_on, drawn, picture);
        render_screen(m, whole, blink_on, cursor_on);
        ASSERT_EQ(picture.width, whole.width) << "step " << step;
        ASSERT_EQ(picture.height, whole.height) << "step " << step;
        ASSERT_TRUE(picture.pixels == whole.pixels) << "step " << step;
    }
}
