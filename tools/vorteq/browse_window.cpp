// The browser in the window: a gallery of thumbnails with each piece's name
// and credits under it, a piece at full width scrolled through its height.
// Everything, the labels included, is drawn in the VGA's own letters by the
// cell renderer, and shown through SDL's window surface.
#include <algorithm>
#include <clocale>
#include <cstring>

#include "platform/machine/cp437.h"
#include "platform/sdl/sdl_library.h"
#include "tools/vorteq/browse_session.h"

namespace {

constexpr int bar_h = 20;  // the header and the status line
// The sizes nest: a card's paper is 188 by 180, the thumbnail sits 4 dots in from its left edge,
// and four 16-dot label lines fit below it. Change one and the others must follow.
constexpr int thumb_w = 180, thumb_h = 100;
constexpr int card_w = 196, card_h = 184;
constexpr int margin = 8;
// Colours are 0xRRGGBB without alpha; Canvas adds the opaque top byte as it writes.
constexpr uint32_t ink = 0xAAAAAA, bright = 0xFFFFFF, bar_ink = 0x000000, bar_paper = 0xAAAAAA;
constexpr uint32_t pick_paper = 0x0000AA, dim = 0x888888, info_ink = 0x55FFFF;

const Sdl_calls* sdl = nullptr;
SDL_Window* window = nullptr;

// Pixels are row after row, width to a row. A resize changes only width and height, so pixels must
// be sized again before the next drawing call, which browse_window does for each frame.
struct Canvas {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    void fill(int x, int y, int w, int h, uint32_t c)
    {
        const int x0 = std::max(0, x), x1 = std::min(width, x + w), y0 = std::max(0, y),
                  y1 = std::min(height, y + h);
        for (int yy = y0; yy < y1; ++yy)
            std::fill(&pixels[yy * width + x0], &pixels[yy * width + x1], 0xFF000000u | c);
    }
    // The source is packed w dots to a row. Clipping is done dot by dot, so a picture or a letter
    // may hang over any edge.
    void blit(const uint32_t* src, int w, int h, int x, int y)
    {
        for (int r = 0; r < h; ++r) {
            const int yy = y + r;
            if (yy < 0 || yy >= height) continue;
            for (int c = 0; c < w; ++c) {
                const int xx = x + c;
                if (xx >= 0 && xx < width) pixels[yy * width + xx] = 0xFF000000u | src[r * w + c];
            }
        }
    }
    // UTF-8 text in 8x16 VGA letters, at most `chars` of them.
    void text(int x, int y, int chars, const std::string& utf8, uint32_t fg, uint32_t bg)
    {
        std::vector<Text_cell> cells;
        std::size_t i = 0;
        // The limit counts letters and not bytes, so a multi-byte character uses up one of
        // `chars`.
        while (i < utf8.size() && static_cast<int>(cells.size()) < chars) {
            const unsigned char b = utf8[i];
            // The lead byte tells how many bytes follow, and the mask keeps its payload bits. E2
            // 96 88 has two to follow: E2 gives 2, then 2<<6|16h is 96h, then 96h<<6|08h is 2588h,
            // the full block.
            const int more = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : 3;
            char32_t ch = more == 0 ? b : b & (0x3F >> more);
            // The bound on i + k stops a sequence cut short by the end of the string from reading
            // past it.
            for (int k = 1; k <= more && i + k < utf8.size(); ++k) ch = ch << 6 | (utf8[i + k] & 0x3F);
            i += static_cast<std::size_t>(more + 1);
            // Control characters turn into blanks, and a character for which the lookup gives a
            // negative number is shown as a question mark, so each character still takes one cell.
            const int glyph = ch < 0x20 ? ' ' : unicode_to_cp437(ch);
            cells.push_back({static_cast<uint16_t>(glyph < 0 ? '?' : glyph), 0, 1});
        }
        if (cells.empty()) return;
        const uint32_t palette[2] = {fg, bg};
        const int w = static_cast<int>(cells.size()) * 8;
        std::vector<uint8_t> rgb(static_cast<std::size_t>(w) * 3);
        std::vector<uint32_t> line(static_cast<std::size_t>(w));
        for (int l = 0; l < 16; ++l) {
            // The renderer gives one dot row of the whole string at a time, three bytes a dot.
            // They are packed into the canvas's order, so AA 55 00 becomes 0xAA5500, and blitted
            // as a picture one row high.
            draw_cells_line_rgb(cells.data(), static_cast<int>(cells.size()), Cell_font{}, 8, l, palette, 2,
                                rgb.data());
            for (int x2 = 0; x2 < w; ++x2)
                line[x2] = uint32_t{rgb[x2 * 3]} << 16 | rgb[x2 * 3 + 1] << 8 | rgb[x2 * 3 + 2];
            blit(line.data(), w, 1, x, y + l);
        }
    }
};

struct Thumb {
    bool made = false;
    int height = 0;
    std::vector<uint32_t> pixels;
};
// Indexed by entry number, like s.pack.pieces and s.state.entries, and not by position in the
// filtered list, so a thumbnail outlives a change of filter.
std::vector<Thumb> thumbs;

void make_thumb(Browse_session& s, int entry)
{
    Thumb& t = thumbs[entry];
    // Set before the work, so a piece that can't be read is tried once and not at every redraw.
    // Its height stays 0 and the card keeps an empty black screen.
    t.made = true;
    Picture p;
    std::string why;
    const Browse_entry& e = s.state.entries[entry];
    if (!browse_cells(s.pack.pieces[entry], std::string::npos, p, why)) return;
    int w = thumb_w;
    browse_thumbnail(p, Browse_look{e.ice, !e.eight_dots, e.legacy_aspect}, w, t.height, t.pixels);
    // Only the top of a tall piece is shown. The cut is in the height alone; blit then never
    // reaches the rows below.
    t.height = std::min(t.height, thumb_h);
}

// At 800 by 600 this gives 792 / 196 = 4 columns and 560 / 184 = 3 rows. The floor of 1 keeps a
// card on show in a window too small for a whole one.
int grid_columns(const Canvas& cv) { return std::max(1, (cv.width - margin) / card_w); }
int grid_rows(const Canvas& cv) { return std::max(1, (cv.height - 2 * bar_h) / card_h); }

void draw_gallery(Browse_session& s, Canvas& cv)
{
    Browse_state& st = s.state;
    // Comes first, because the loops below use the columns, page rows and top row held in the
    // state, and card_at later uses the same ones to match a click to what was drawn.
    browse_layout(st, grid_columns(cv), grid_rows(cv));
    const int chars = cv.width / 8;
    cv.fill(0, 0, cv.width, bar_h, bar_paper);
    cv.text(4, 2, chars / 2,
            s.pack.title + " - " + std::to_string(st.shown.size()) + " of " +
                std::to_string(st.entries.size()) + " pieces",
            bar_ink, bar_paper);
    // Half the width less one letter keeps the filter box off the title. At 320 dots wide there
    // are 40 letters, so the box gets 19 and starts at dot 164, just where the title's 20 letters
    // end.
    const int fw = std::min(chars / 2 - 1, 40);
    const std::string filter = "/ " + st.filter + (st.filter_focus ? "_" : "");
    cv.fill(cv.width - fw * 8 - 4, 0, fw * 8 + 4, bar_h, st.filter_focus ? pick_paper : 0x555555);
    cv.text(cv.width - fw * 8, 2, fw, st.filter.empty() && !st.filter_focus ? "/ filter" : filter, bright,
            st.filter_focus ? pick_paper : 0x555555);
    const int per_row = st.columns;
    for (int r = 0; r < st.page_rows; ++r)
        for (int c = 0; c < per_row; ++c) {
            // Position in the filtered list: with 4 columns and top row 2, the last card of the
            // second visible row is (2 + 1) * 4 + 3 = 15. Past the end, the break leaves this row,
            // and later rows break at once.
            const int i = (st.top_row + r) * per_row + c;
            if (i >= static_cast<int>(st.shown.size())) break;
            const int entry = st.shown[i];
            const Browse_entry& e = st.entries[entry];
            const int x = margin + c * card_w, y = bar_h + 4 + r * card_h;
            const bool picked = i == st.selected;
            const uint32_t paper = picked ? pick_paper : 0;
            cv.fill(x - 4, y - 2, card_w - 8, card_h - 4, paper);
            // Thumbnails are made when a card first comes into view, so a large pack costs nothing
            // for pieces never scrolled to.
            if (!thumbs[entry].made) make_thumb(s, entry);
            const Thumb& t = thumbs[entry];
            // Each thumbnail on a black screen of its own, so short pieces read as screens.
            cv.fill(x + 4, y + 2, thumb_w, thumb_h, 0);
            if (t.height > 0) cv.blit(t.pixels.data(), thumb_w, t.height, x + 4, y + 2);
            const int ly = y + thumb_h + 6;
            std::string credits = e.author;
            if (!e.group.empty()) credits += (credits.empty() ? "" : " / ") + e.group;
            // 22 letters are 176 dots, which keeps each label within the thumbnail's 180.
            cv.text(x + 4, ly, 22, e.name, e.info ? info_ink : bright, paper);
            cv.text(x + 4, ly + 16, 22, e.title, ink, paper);
            cv.text(x + 4, ly + 32, 22, credits, ink, paper);
            cv.text(x + 4, ly + 48, 22, e.date, dim, paper);
        }
    if (st.shown.empty()) cv.text(margin, bar_h + 8, chars, "nothing matches the filter", ink, 0);
    cv.fill(0, cv.height - bar_h, cv.width, bar_h, bar_paper);
    cv.text(4, cv.height - bar_h + 2, chars,
            "Enter open  / filter  Esc " + std::string(st.filter.empty() ? "quit" : "clear") +
                "  r run the pack" + (s.message.empty() ? "" : "  - " + s.message),
            bar_ink, bar_paper);
}

void draw_piece(Browse_session& s, Canvas& cv)
{
    Browse_state& st = s.state;
    const Browse_entry& e = st.entries[st.piece];
    const Browse_look look = session_look(s);
    const int view = cv.height - bar_h;
    const int pw = browse_picture_width(s.picture, look);
    const int ph = browse_picture_height(s.picture, look);
    if (pw <= cv.width) {
        // While playing, the height passed on is capped at the view, so the piece counts as no
        // taller than the window.
        browse_view(st, s.playing ? std::min(ph, view) : ph, view, 16);
        if (s.picture_ok) {
            // Only the visible lines are drawn. The floor of 0 keeps the buffer size from going
            // negative should the scroll lie beyond the piece's end.
            const int lines = std::max(0, std::min(view, ph - st.scroll));
            std::vector<uint32_t> band(static_cast<std::size_t>(pw) * lines);
            browse_draw_lines(s.picture, look, st.scroll, lines, band.data());
            cv.blit(band.data(), pw, lines, (cv.width - pw) / 2, 0);
        }
    } else {
        // Wider than the window (a 160-column binary): its whole width
        // shown, shrunk to the window's by the nearest dot; the scroll in
        // the piece's own lines, a row of letters a step as before.
        const int shown = static_cast<int>(static_cast<long long>(view) * pw / cv.width);
        browse_view(st, s.playing ? std::min(ph, shown) : ph, shown, 16);
        if (s.picture_ok) {
            std::vector<uint32_t> source(static_cast<std::size_t>(pw)),
                line(static_cast<std::size_t>(cv.width));
            for (int y = 0; y < view; ++y) {
                const int sy = st.scroll + static_cast<int>(static_cast<long long>(y) * pw / cv.width);
                if (sy >= ph) break;
                browse_draw_lines(s.picture, look, sy, 1, source.data());
                for (int x = 0; x < cv.width; ++x)
                    line[x] = source[static_cast<std::size_t>(static_cast<long long>(x) * pw / cv.width)];
                cv.blit(line.data(), cv.width, 1, 0, y);
            }
        }
    }
    if (!s.picture_ok) cv.text(8, 8, cv.width / 8, e.name + ": " + s.picture_why, ink, 0);
    if (st.show_comments) {
        std::vector<std::string> lines{"SAUCE comments of " + e.name, ""};
        for (const std::string& c : e.comments) lines.push_back(c);
        if (e.comments.empty()) lines.push_back("(none)");
        lines.push_back("");
        lines.push_back("c or Esc to close");
        const int w = 66 * 8 + 16, h = static_cast<int>(lines.size()) * 16 + 16;
        // The floor of 0 keeps the start of each line visible when the window is narrower than the
        // 544-dot box.
        const int bx = std::max(0, (cv.width - w) / 2), by = 40;
        cv.fill(bx, by, w, h, pick_paper);
        for (std::size_t i = 0; i < lines.size(); ++i)
            cv.text(bx + 8, by + 8 + static_cast<int>(i) * 16, 66, lines[i], bright, pick_paper);
    }
    // Painted last, so a long comment box that runs down the window can't cover the status line.
    cv.fill(0, cv.height - bar_h, cv.width, bar_h, bar_paper);
    cv.text(4, cv.height - bar_h + 2, cv.width / 8,
            e.name + "  " + browse_status(st) + (s.message.empty() ? "" : "  - " + s.message), bar_ink,
            bar_paper);
}

bool present(const Canvas& cv)
{
    // Fetched anew for each frame, since SDL makes the old window surface invalid when the window
    // is resized.
    SDL_Surface* target = sdl->GetWindowSurface(window);
    if (!target) return false;
    SDL_Surface* src = sdl->CreateRGBSurfaceWithFormat(0, cv.width, cv.height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!src) return false;
    sdl->LockSurface(src);
    // Copied row by row because a surface's pitch may be more than width * 4. The blit afterwards
    // converts to whatever format the window has.
    for (int y = 0; y < cv.height; ++y)
        std::memcpy(static_cast<uint8_t*>(src->pixels) + static_cast<std::size_t>(y) * src->pitch,
                    &cv.pixels[static_cast<std::size_t>(y) * cv.width],
                    static_cast<std::size_t>(cv.width) * 4);
    sdl->UnlockSurface(src);
    sdl->UpperBlit(src, nullptr, target, nullptr);
    sdl->FreeSurface(src);
    SDL_Rect all{0, 0, cv.width, cv.height};
    sdl->UpdateWindowSurfaceRects(window, &all, 1);
    return true;
}

// Covers only keys that type no character. Letters and "/" arrive as SDL_TEXTINPUT and go to
// browse_text, so they fall through to none here.
Browse_action key_down(Browse_session& s, SDL_Keycode k)
{
    switch (k) {
    case SDLK_UP: return browse_key(s.state, Browse_key::up);
    case SDLK_DOWN: return browse_key(s.state, Browse_key::down);
    case SDLK_LEFT: return browse_key(s.state, Browse_key::left);
    case SDLK_RIGHT: return browse_key(s.state, Browse_key::right);
    case SDLK_PAGEUP: return browse_key(s.state, Browse_key::page_up);
    case SDLK_PAGEDOWN: return browse_key(s.state, Browse_key::page_down);
    case SDLK_HOME: return browse_key(s.state, Browse_key::home);
    case SDLK_END: return browse_key(s.state, Browse_key::end);
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return browse_key(s.state, Browse_key::enter);
    case SDLK_ESCAPE: return browse_key(s.state, Browse_key::escape);
    case SDLK_BACKSPACE: return browse_key(s.state, Browse_key::backspace);
    default: return Browse_action::none;
    }
}

// The card under a point of the gallery, as an index into shown; -1 none.
int card_at(const Browse_state& st, int x, int y)
{
    // The first card's paper starts at margin - 4 and bar_h + 2. Points before that must be
    // refused here, as integer division rounds toward zero and would put them in column or row 0.
    if (y < bar_h + 2 || x < margin - 4) return -1;
    // The inverse of draw_gallery's placing: a click at 210, 30 gives 206 / 196 = column 1 and 8 /
    // 184 = row 0. The narrow gap after a card counts as part of it.
    const int c = (x - margin + 4) / card_w, r = (y - bar_h - 2) / card_h;
    if (c >= st.columns || r >= st.page_rows) return -1;
    const int i = (st.top_row + r) * st.columns + c;
    return i < static_cast<int>(st.shown.size()) ? i : -1;
}

}  // namespace

// Runs until the user quits and then returns 0; returns -1, with the reason in why, if SDL or the
// window can't be had.
int browse_window(Browse_session& s, std::string& why)
{
    sdl = sdl_calls(why);
    if (!sdl) return -1;
    // Leaves SIGINT and SIGTERM to the program instead of having SDL turn them into quit events.
    // SDL reads this at start-up, so it must precede InitSubSystem.
    sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl->SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Titles that are not plain ASCII reach _NET_WM_NAME only in a UTF-8 locale.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    if (sdl->InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why = sdl->GetError();
        return -1;
    }
    window = sdl->CreateWindow("VORTEQ", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 800, 600,
                               SDL_WINDOW_RESIZABLE);
    if (!window) {
        why = sdl->GetError();
        sdl->QuitSubSystem(SDL_INIT_VIDEO);
        return -1;
    }
    sdl->SetWindowMinimumSize(window, 320, 240);
    sdl->StartTextInput();
    thumbs.assign(s.pack.pieces.size(), Thumb{});
    Canvas cv;
    cv.width = 800;
    cv.height = 600;
    std::string title_shown;
    // Starts dirty so that the first frame is drawn before any event arrives.
    bool running = true, dirty = true;
    while (running) {
        if (dirty) {
            cv.pixels.assign(static_cast<std::size_t>(cv.width) * cv.height, 0xFF000000u);
            if (s.state.screen == Browse_screen::piece)
                draw_piece(s, cv);
            else
                draw_gallery(s, cv);
            present(cv);
            const std::string title = browse_title(s.state);
            if (title != title_shown) sdl->SetWindowTitle(window, title.c_str());
            title_shown = title;
            dirty = false;
        }
        SDL_Event ev;
        // The wait is short while playing so the animation moves on, and long otherwise so an idle
        // window uses little time. On a timeout the tick alone decides whether to redraw.
        if (!sdl->WaitEventTimeout(&ev, s.playing ? 30 : 500)) {
            dirty = session_tick(s);
            continue;
        }
        Browse_action a = Browse_action::none;
        switch (ev.type) {
        case SDL_QUIT: a = Browse_action::quit; break;
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                // A floor of 1 keeps draw_piece from dividing by a zero width.
                cv.width = std::max(1, ev.window.data1);
                cv.height = std::max(1, ev.window.data2);
            }
            dirty = true;
            break;
        case SDL_KEYDOWN: a = key_down(s, ev.key.keysym.sym); break;
        case SDL_TEXTINPUT: a = browse_text(s.state, ev.text.text); break;
        case SDL_MOUSEBUTTONDOWN:
            if (ev.button.button == SDL_BUTTON_LEFT && s.state.screen == Browse_screen::gallery)
                a = browse_click(s.state, card_at(s.state, ev.button.x, ev.button.y), ev.button.clicks >= 2);
            break;
        // SDL counts a turn away from the user as positive, so the sign is flipped to make
        // downward positive.
        case SDL_MOUSEWHEEL: a = browse_wheel(s.state, -ev.wheel.y); break;
        default: break;
        }
        // The state functions only report what is wanted; the actions that need the whole session
        // are carried out here.
        switch (a) {
        case Browse_action::quit: running = false; break;
        case Browse_action::drawing: session_open_piece(s); break;
        case Browse_action::play: session_play(s); break;
        case Browse_action::music: session_music(s); break;
        case Browse_action::run_pack: session_run_pack(s); break;
        default: break;
        }
        // A state change shows at once only if its handler returned something other than none, or
        // the tick asks for a redraw.
        if (a != Browse_action::none) dirty = true;
        // Ticks after each event as well, so a steady stream of mouse or key events can't hold up
        // playing.
        if (session_tick(s)) dirty = true;
    }
    sdl->DestroyWindow(window);
    sdl->QuitSubSystem(SDL_INIT_VIDEO);
    return 0;
}
