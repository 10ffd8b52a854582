#!/usr/bin/env python3
"""Draws the demo pack's ANSI screens (code page 437 with ESC [ sequences).

Run by hand after a change: `python3 demo/make_art.py demo`; the .ANS files
it writes are committed beside it, so the build needs no Python.
"""
import os
import sys

ESC = "\x1b["
EOF_MARK = "\x1a"

# PC colours by ANSI number: black red green yellow blue magenta cyan white.
BLACK, RED, GREEN, YELLOW, BLUE, MAGENTA, CYAN, WHITE = range(8)

FULL, UPPER, LOWER, LEFT, RIGHT = "\xdb", "\xdf", "\xdc", "\xdd", "\xde"
LIGHT, MEDIUM, DARK = "\xb0", "\xb1", "\xb2"


def sgr(*params):
    return ESC + ";".join(str(p) for p in params) + "m"


def colour(fg, bright=False, bg=BLACK, blink=False):
    """Full rendition from a reset, so each piece stands on its own."""
    params = [0]
    if bright:
        params.append(1)
    if blink:
        params.append(5)
    params += [30 + fg, 40 + bg]
    return sgr(*params)


def at(row, col):
    return f"{ESC}{row};{col}H"


def line_end():
    return sgr(0) + "\r\n"


def centred(text, width=79):
    pad = max(0, (width - len(text)) // 2)
    return " " * pad + text


# Block letters, five rows each; '#' is a solid cell.
LETTERS = {
    "V": ["#   #", "#   #", "#   #", " # # ", "  #  "],
    "O": [" ### ", "#   #", "#   #", "#   #", " ### "],
    "R": ["#### ", "#   #", "#### ", "#  # ", "#   #"],
    "T": ["#####", "  #  ", "  #  ", "  #  ", "  #  "],
    "E": ["#####", "#    ", "#### ", "#    ", "#####"],
    "Q": [" ### ", "#   #", "#   #", "#  # ", " ## #"],
    "A": [" ### ", "#   #", "#####", "#   #", "#   #"],
    "N": ["#   #", "##  #", "# # #", "#  ##", "#   #"],
    "S": [" ####", "#    ", " ### ", "    #", "#### "],
    "I": ["#####", "  #  ", "  #  ", "  #  ", "#####"],
    "K": ["#   #", "#  # ", "###  ", "#  # ", "#   #"],
    "L": ["#    ", "#    ", "#    ", "#    ", "#####"],
    " ": ["  ", "  ", "  ", "  ", "  "],
}


def block_word(word, gap=1):
    rows = []
    for r in range(5):
        rows.append((" " * gap).join(LETTERS[ch][r] for ch in word))
    return rows


def logo_rows(word, shades):
    """The word in double-width blocks with a dark drop shadow; `shades`
    gives (fg, bright) for each of the five letter rows."""
    rows = block_word(word)
    width = len(rows[0]) * 2 + 2
    grid = [[" "] * width for _ in range(7)]
    attr = [[None] * width for _ in range(7)]
    for r, line in enumerate(rows):
        for c, ch in enumerate(line):
            if ch == "#":
                for dx in (0, 1):
                    grid[r][c * 2 + dx] = FULL
                    attr[r][c * 2 + dx] = shades[r]
    # Shadow one row down, two columns right, where the letters are not.
    for r in range(5, -1, -1):
        for c in range(width - 1, -1, -1):
            src_r, src_c = r - 1, c - 2
            if 0 <= src_r < 5 and 0 <= src_c < width and attr[src_r][src_c] and not attr[r][c]:
                grid[r][c] = MEDIUM
                attr[r][c] = (BLACK, True)
    out = []
    for r in range(6):
        s = ""
        last = None
        for c in range(width):
            a = attr[r][c] or (BLACK, False)
            if a != last:
                s += colour(a[0], a[1])
                last = a
            s += grid[r][c]
        out.append(s.rstrip())
    return out, width


def vorteq():
    shades = [(WHITE, True), (CYAN, True), (CYAN, True), (CYAN, False), (BLUE, True)]
    rows, width = logo_rows("VORTEQ", shades)
    left = " " * ((80 - width) // 2)
    s = ESC + "2J"
    s += colour(BLUE) + LIGHT * 79 + line_end()
    s += line_end()
    for r in rows:
        s += left + r + line_end()
    s += line_end()
    s += colour(WHITE, True) + centred("a n s i   a r t   p a c k   #1") + line_end()
    s += line_end()
    band = [(BLUE, False, LIGHT), (BLUE, True, MEDIUM), (CYAN, False, DARK), (CYAN, True, FULL),
            (CYAN, False, DARK), (BLUE, True, MEDIUM), (BLUE, False, LIGHT)]
    s += "  "
    for fg, bright, ch in band:
        s += colour(fg, bright) + ch * 11
    s += line_end()
    s += line_end()
    s += colour(MAGENTA, True) + "   in this pack" + colour(WHITE) + " ..........................................." + line_end()
    items = [
        ("COLOURS", "every colour the screen has, and blink"),
        ("CURSOR", "a picture drawn out of order by cursor moves"),
        ("LINES", "frames and tables in line-drawing characters"),
        ("HISTORY", "a long one: it scrolls"),
        ("MEMBERS", "who we are"),
        ("GREETS", "who we like"),
        ("SUNSET", "shaded blocks"),
    ]
    for name, what in items:
        s += colour(CYAN, True) + f"     {name:<9}" + colour(WHITE) + what + line_end()
    s += line_end()
    s += colour(BLACK, True) + centred("(c) vorteq 1995 - spread it, don't rip it") + line_end()
    return s


def colours():
    s = ESC + "2J" + colour(MAGENTA, True) + "  Colour chart" + colour(WHITE) + \
        "  - foreground across, background down" + line_end() + line_end()
    names = ["blk", "red", "grn", "yel", "blu", "mag", "cyn", "wht"]
    s += "       "
    for bright in (False, True):
        for fg in range(8):
            s += colour(WHITE) + (names[fg].upper() if bright else names[fg]) + " "
    s += line_end()
    for bg in range(8):
        s += colour(WHITE) + f"  {names[bg]}  "
        for bright in (False, True):
            for fg in range(8):
                s += colour(fg, bright, bg) + " Aa "
        s += line_end()
    s += line_end()
    s += colour(WHITE) + "  Blink:  " + colour(YELLOW, True, RED, blink=True) + " HOT " + \
        colour(WHITE) + "  " + colour(WHITE, True, BLUE, blink=True) + " NEW! " + \
        colour(WHITE) + "  " + colour(GREEN, False, BLACK, blink=True) + " _ " + line_end()
    s += line_end()
    s += colour(WHITE) + "  Reverse: " + sgr(0, 7) + " seven " + sgr(27) + " and back " + \
        sgr(0, 1, 7, 36) + " bright " + line_end()
    s += line_end()
    s += colour(WHITE) + "  Shades:  "
    for fg, bright in ((BLUE, False), (BLUE, True), (CYAN, False), (CYAN, True), (WHITE, True)):
        s += colour(fg, bright) + LIGHT + MEDIUM + DARK + FULL
    for fg, bright in ((WHITE, True), (CYAN, True), (CYAN, False), (BLUE, True), (BLUE, False)):
        s += colour(fg, bright) + FULL + DARK + MEDIUM + LIGHT
    s += line_end()
    s += line_end()
    s += colour(WHITE) + "  Half blocks: "
    for fg in range(1, 8):
        s += colour(fg, True, fg) + " " + colour(fg, True, BLACK) + UPPER + LOWER + LEFT + RIGHT + " "
    s += line_end()
    return s


def move(dy, dx):
    """Relative cursor move by rows and columns, as ESC [ A/B/C/D."""
    s = ""
    if dy < 0:
        s += f"{ESC}{-dy}A"
    elif dy > 0:
        s += f"{ESC}{dy}B"
    if dx < 0:
        s += f"{ESC}{-dx}D"
    elif dx > 0:
        s += f"{ESC}{dx}C"
    return s


def cursor():
    """A frame and a star drawn point by point with absolute and relative
    moves, so it only comes out right when every move lands where it should."""
    s = ESC + "2J" + colour(MAGENTA, True) + " Cursor moves" + colour(WHITE) + \
        " - this screen is drawn out of order" + line_end()
    # A line written, erased to the end of the row with ESC [ K, and written
    # again; before the frame, since the erase runs to the right edge.
    s += at(19, 8) + colour(RED, True) + "THIS TEXT SHOULD NOT BE SEEN AT ALL, IT IS ERASED"
    s += at(19, 8) + ESC + "K" + colour(GREEN, True) + "erased and written again: ok"
    # The frame: bottom first, then the top, then the sides from the top down
    # with a relative jump across.
    s += colour(BLUE, True)
    s += at(21, 5) + "\xc0" + "\xc4" * 70 + "\xd9"
    s += at(3, 5) + "\xda" + "\xc4" * 70 + "\xbf"
    for row in range(4, 21):
        s += at(row, 5) + "\xb3" + ESC + "70C" + "\xb3"
    # The star: every ray starts from the saved centre; the cursor's column
    # is tracked so each point is reached by a relative move.
    centre_row, centre_col = 12, 40
    s += at(centre_row, centre_col) + ESC + "s"
    rays = [(-1, 0, "\xb3", 7), (1, 0, "\xb3", 7), (0, 1, "\xc4", 30), (0, -1, "\xc4", 30),
            (-1, 2, "/", 6), (1, -2, "/", 6), (-1, -2, "\\", 6), (1, 2, "\\", 6)]
    for n, (dy, dx, ch, steps) in enumerate(rays):
        s += ESC + "u" + colour(YELLOW if dx == 0 or dy == 0 else CYAN, True)
        col = centre_col
        for k in range(1, steps + 1):
            target = centre_col + dx * k
            s += move(dy, target - col) + ch
            col = target + 1
    s += ESC + "u" + colour(WHITE, True, RED) + "*" + sgr(0)
    s += at(4, 8) + colour(WHITE) + "top left" + at(4, 66) + "top right"
    s += at(20, 8) + "bottom left" + at(20, 63) + "bottom right"
    s += at(23, 1) + colour(WHITE)
    return s


def box(top, left, width, height, style, fg, bright=False, title=""):
    if style == "double":
        tl, tr, bl, br, h, v = "\xc9", "\xbb", "\xc8", "\xbc", "\xcd", "\xba"
    else:
        tl, tr, bl, br, h, v = "\xda", "\xbf", "\xc0", "\xd9", "\xc4", "\xb3"
    s = colour(fg, bright)
    head = h * (width - 2)
    if title:
        t = f" {title} "
        head = h * 2 + t + h * (width - 4 - len(t))
    s += at(top, left) + tl + head + tr
    for r in range(1, height - 1):
        s += at(top + r, left) + v + at(top + r, left + width - 1) + v
    s += at(top + height - 1, left) + bl + h * (width - 2) + br
    return s


def lines():
    s = ESC + "2J" + colour(MAGENTA, True) + " Line drawing" + line_end()
    s += box(3, 3, 36, 8, "single", CYAN, True, "single")
    s += box(3, 42, 36, 8, "double", YELLOW, True, "double")
    s += colour(WHITE) + at(5, 6) + "\xda\xc4\xc2\xc4\xbf  \xc9\xcd\xcb\xcd\xbb  \xd5\xcd\xd1\xcd\xb8  \xd6\xc4\xd2\xc4\xb7"
    s += at(6, 6) + "\xc3\xc4\xc5\xc4\xb4  \xcc\xcd\xce\xcd\xb9  \xc6\xcd\xd8\xcd\xb5  \xc7\xc4\xd7\xc4\xb6"
    s += at(7, 6) + "\xc0\xc4\xc1\xc4\xd9  \xc8\xcd\xca\xcd\xbc  \xd4\xcd\xcf\xcd\xbe  \xd3\xc4\xd0\xc4\xbd"
    s += colour(WHITE) + at(5, 45) + "Mixed joints meet where the"
    s += at(6, 45) + "single and double strokes cross."
    s += at(8, 45) + colour(YELLOW) + "\xcd" * 10 + "\xd1" + "\xcd" * 10 + "\xcb" + "\xcd" * 6
    # A table of the pack's files.
    rows = [("File", "Size", "Artist"), ("VORTEQ.ANS", "3 kB", "Nova"), ("COLOURS.ANS", "3 kB", "Kestrel"),
            ("CURSOR.ANS", "2 kB", "Kestrel"), ("SUNSET.ANS", "4 kB", "Nova")]
    widths = (16, 8, 14)
    top = 12
    left = 18
    s += colour(GREEN, True)

    def rule(l, m, r):
        return l + m.join("\xc4" * w for w in widths) + r

    s += at(top, left) + rule("\xda", "\xc2", "\xbf")
    for i, row in enumerate(rows):
        y = top + 1 + i * 2
        s += at(y, left) + colour(GREEN, True) + "\xb3"
        for w, cell in zip(widths, row):
            fg = (WHITE, True) if i == 0 else (WHITE, False)
            s += colour(*fg) + f" {cell:<{w - 1}}" + colour(GREEN, True) + "\xb3"
        if i < len(rows) - 1:
            s += at(y + 1, left) + rule("\xc3", "\xc5", "\xb4")
    s += at(top + len(rows) * 2, left) + rule("\xc0", "\xc1", "\xd9")
    s += at(23, 1) + sgr(0)
    return s


HISTORY = """\
VORTEQ - the story so far
=
1993
Two kids with one modem and a stack of borrowed disks start drawing
screens for the local boards. The first pack is four files, and one of
them is mostly the letter V.
=
1994
More artists join: Nova brings shading, Kestrel brings line art that
lines up, Zephyr brings the habit of coding at three in the morning.
The packs grow to twenty files a month. The viewer is born because
typing TYPE FILE.ANS gets old fast, and because every other group has
one.
=
1995
The viewer gets a title screen, a menu, a file list that scrolls and a
pause prompt that spins. It plays modules while you look at art. It
opens zip files so nobody has to unpack a pack to see it. It has two
hidden keys. This is one of the packs it came with.
=
Rules we draw by
1. Eighty columns, no more.
2. Shading is not a colour change every cell.
3. If it needs a cursor move, it had better land.
4. Never rip. Ask, then credit, then draw your own anyway.
5. Blink is for one word, never a whole screen.
=
How to read this file
It is longer than the screen on purpose: the viewer draws it line by
line, and when a line runs off the bottom the screen scrolls up, like a
terminal would. Speed 1 draws it slowly enough to read along, 2 and 3
each four times faster, and at 4 it stands there at once.
@ramp
=
Thanks
To the sysops who gave us upload ratios we did not deserve, to the
musicians whose modules we play, and to you for reading this far.
=
Contact
Leave mail for any of us on the boards listed in the intro, or catch us
at the next party. Bring disks.
=
                                                          - the end -"""


def ramp():
    """A staircase of shades, so the file is sure to scroll twice over."""
    s = ""
    for i in range(30):
        shade = [LIGHT, MEDIUM, DARK, FULL][i % 4]
        fg = [BLUE, CYAN, WHITE, CYAN][(i // 4) % 4]
        s += colour(fg, i % 3 == 0) + " " * (i % 40 + 3) + shade * 8 + f" row {i + 1:2d}" + line_end()
    return s


def history():
    s = ESC + "2J"
    palette = [(CYAN, True), (BLUE, True), (MAGENTA, True), (GREEN, True), (YELLOW, True), (RED, True)]
    section = 0
    heading = True
    for line in HISTORY.split("\n"):
        if line == "@ramp":
            s += ramp()
            continue
        if line == "=":
            s += colour(BLUE) + LIGHT * 20 + MEDIUM * 20 + DARK * 20 + FULL * 19 + line_end()
            section += 1
            heading = True
            continue
        if heading:
            fg, bright = palette[section % len(palette)]
            s += colour(fg, bright) + " " + line + line_end()
            heading = False
        else:
            s += colour(WHITE) + "   " + line + line_end()
    s += colour(WHITE) + line_end()
    # Behind the end-of-file mark: a viewer must not show this.
    s += EOF_MARK + "\r\nIF YOU CAN READ THIS THE VIEWER READ PAST THE END OF THE FILE\r\n"
    return s


def members():
    s = ESC + "2J" + line_end()
    shades = [(WHITE, True), (MAGENTA, True), (MAGENTA, True), (MAGENTA, False), (RED, False)]
    rows, width = logo_rows("VORTEQ", shades)
    for r in rows:
        s += " " * ((80 - width) // 2) + r + line_end()
    s += line_end()
    people = [
        ("Zephyr", "code", "the viewer, the intros, the bugs"),
        ("Nova", "ansi", "logos, shading, the sunset"),
        ("Kestrel", "ansi", "line art, tables, cursor tricks"),
        ("Quillfen", "music", "the modules"),
        ("Brambleby", "courier", "carries the disks to the boards"),
    ]
    s += box(9, 8, 64, len(people) + 4, "double", MAGENTA, True, "members")
    s += at(10, 11) + colour(WHITE, True) + f"{'handle':<12}{'does':<10}{'known for'}"
    for i, (handle, role, what) in enumerate(people):
        s += at(11 + i, 11) + colour(CYAN, True) + f"{handle:<12}" + colour(YELLOW) + f"{role:<10}" + \
            colour(WHITE) + what
    s += at(11 + len(people), 11) + colour(BLACK, True) + "applications: leave mail for Zephyr"
    s += at(21, 1) + sgr(0)
    return s


def greets():
    s = ESC + "2J"
    s += box(2, 10, 60, 19, "double", CYAN, True, "greetings")
    groups = ["Teapot Quorum", "Marzipan Static", "Velvet Abacus", "Gravel Orchid", "Cobalt Pigeon",
              "Lantern Mosaic", "Paper Kraken", "Tinfoil Choir", "Quince Brigade", "Umber Lighthouse",
              "Moth and Modem", "Pewter Giraffe"]
    for i, g in enumerate(groups):
        col = 14 if i % 2 == 0 else 42
        row = 4 + (i // 2) * 2
        fg = [CYAN, BLUE, MAGENTA, GREEN, YELLOW, WHITE][i % 6]
        s += at(row, col) + colour(fg, True) + "\xfe " + colour(WHITE) + g
    s += at(18, 14) + colour(YELLOW, True, blink=True) + "and you" + colour(WHITE) + \
        " - for looking at ansi in this day and age"
    s += at(22, 1) + sgr(0)
    return s


def zipped():
    """The one screen that is only inside DEMOART.ZIP."""
    s = ESC + "2J"
    s += box(4, 12, 56, 14, "single", MAGENTA, True, "unpacked for you")
    rows = [
        (YELLOW, True, "This screen lives only inside DEMOART.ZIP."),
        (WHITE, False, ""),
        (WHITE, False, "PKUNZIP.EXE took it out of the archive into a"),
        (WHITE, False, "folder of its own; the viewer copied it into"),
        (WHITE, False, "Temp.Dat and showed it from there."),
        (WHITE, False, ""),
        (CYAN, True, "Shrunk, reduced, imploded or deflated:"),
        (CYAN, True, "every ZIP of the time opens here."),
    ]
    for i, (fg, bright, text) in enumerate(rows):
        s += at(6 + i, 16) + colour(fg, bright) + text
    s += at(15, 16) + colour(MAGENTA) + LIGHT * 4 + MEDIUM * 4 + DARK * 4 + FULL * 12 + \
        DARK * 4 + MEDIUM * 4 + LIGHT * 4
    s += at(19, 1) + sgr(0)
    return s


def cells_line(cells):
    """One row of (character, rendition) cells, a rendition sent only when it changes."""
    s = ""
    last = None
    for ch, rend in cells:
        if rend != last:
            s += colour(*rend)
            last = rend
        s += ch
    return s + line_end()


def sunset():
    """Sky bands, a sun of solid blocks, hills and water, in shaded blocks."""
    s = ESC + "2J"
    sky = [(BLUE, False, BLACK), (BLUE, True, BLUE), (MAGENTA, False, BLUE), (MAGENTA, True, MAGENTA),
           (RED, False, MAGENTA), (RED, True, RED), (YELLOW, False, RED), (YELLOW, True, RED)]
    sun_centre, sun_radius = 40, 9
    for row in range(12):
        fg, bright, bg = sky[min(row * len(sky) // 12, len(sky) - 1)]
        cells = []
        for col in range(79):
            dx = (col - sun_centre) / 2.0
            dy = row - 11
            if dx * dx + dy * dy <= (sun_radius / 2.0) ** 2 and row > 5:
                cells.append((FULL, (YELLOW, True, YELLOW)))
            elif (col * 7 + row * 3) % 11 < 3:
                cells.append(([LIGHT, MEDIUM, DARK][(col + row) % 3], (fg, bright, bg)))
            else:
                cells.append((" ", (fg, bright, bg)))
        s += cells_line(cells)
    for row in range(4):
        cells = []
        for col in range(79):
            height = 3 - int(2 * abs(((col % 26) - 13) / 13.0))
            if row >= 3 - height:
                cells.append(([FULL, DARK, MEDIUM, LIGHT][min(3, row)], (GREEN, row > 1, BLACK)))
            else:
                cells.append((" ", (RED, True, RED)))
        s += cells_line(cells)
    for row in range(5):
        cells = []
        for col in range(79):
            if abs(col - sun_centre) < (6 - row) and (col + row) % 2 == 0:
                cells.append(("\xc4", (YELLOW, True, BLUE)))
            else:
                cells.append(([LIGHT, MEDIUM][(col + row) % 2], (BLUE, (col + row * 5) % 9 == 0, BLACK)))
        s += cells_line(cells)
    s += colour(WHITE) + "  sunset by nova / vorteq" + line_end()
    return s


SCREENS = {
    "VORTEQ.ANS": vorteq,
    "COLOURS.ANS": colours,
    "CURSOR.ANS": cursor,
    "LINES.ANS": lines,
    "HISTORY.ANS": history,
    "MEMBERS.ANS": members,
    "GREETS.ANS": greets,
    "SUNSET.ANS": sunset,
    # Packed into DEMOART.ZIP at build time, not laid beside the others.
    "zip/ZIPPED.ANS": zipped,
}


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, draw in SCREENS.items():
        data = draw()
        if not data.endswith(EOF_MARK) and EOF_MARK not in data:
            data += EOF_MARK
        path = os.path.join(out_dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data.encode("latin-1"))
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
