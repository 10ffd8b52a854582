// The help screens. Each fits 80x24 with the settings below it.
#include "platform/host/help.h"

#include <cstdio>
#include <cstring>
#include <string>

// Answers a help request with one text put together from two parts: a part picked by the program's
// name and the settings common to all. The request is checked first; then the path is reduced to a
// bare upper-case name, looked up in a fixed table, and the joined text goes to standard output.
// Nothing here touches the machine, so help works before one is created.
bool help_requested(int argc, char** argv)
{
    // The count is tested first, so argv[1] is read only when it exists. The match is exact:
    // "--help x" has an argc of 3 and goes to the program as ordinary arguments.
    return argc == 2 && argv[1] && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "/?") == 0);
}

// Appended to whichever program text is chosen, so a row added here lengthens every help screen.
// It has 10 rows; the longest program text, the viewer's, has 13, which makes 23 and leaves one
// row of 24 for the prompt.
static const char settings[] =
    "Settings (environment variables, read by every program of the pack):\n"
    "  PC_DISPLAY=window|terminal|headless  where the PC is shown (first that can)\n"
    "  PC_CLOCK=real|virtual        virtual: time moves only while a program waits\n"
    "  PC_KEYS='5{Enter}{shot a}'   keys typed for you: {Esc} {Up} {F1} {#225} ...\n"
    "  PC_SHOTS=DIR  PC_EXIT_SHOT=NAME  shots NAME.png/.txt/.bin; of the last screen\n"
    "  PC_TIMEOUT=MS                machine-time limit; exit code 124 past it\n"
    "  PC_AUDIO_FILE=out.wav        headless: the sound into a WAV file\n"
    "  PC_RECORD=run.mkv|.webm|.mp4 video and sound (window: Ctrl+Alt+F5 too; no\n"
    "       key in a terminal); headless virtual: frame-exact, .mkv pixel-exact\n"
    "  PC_RENDERER=auto|software|accelerated  window drawing (auto: GL on a GPU)\n";

// The blank row at the end separates this text from the settings, which have none of their own in
// front. The two escaped characters are UTF-8, three bytes and two bytes, but each takes one
// column, so count columns and not bytes when fitting a row into 80. The space after each escape
// also ends it: a hex escape runs on through any hex digits that follow.
static const char viewer_help[] =
    "VIEWER.EXE - the pack's viewer: title, menu, ANSI art, ZIP archives, music.\n"
    "Run it in the pack's folder, without arguments: ./VIEWER.EXE\n"
    "Keys: 1-5 choose the sound output (5 = none); any key leaves the title.\n"
    "  Menu   1 play a MOD module  2 stop it  3 volume  4 viewing speed\n"
    "         5 view ANSI files  6 file pattern (*.ANS)  7 ZIP archive  8 quit\n"
    "  Lists  Up/Down, Enter views, Esc goes back; a key ends the pause after art.\n"
    "  Hidden 197 random dots, 225 runs a program of the pack: Alt+197, Alt+225 on\n"
    "         the keypad in the window; in a terminal type \xE2\x94\xBC (197), \xC3\x9F (225) as text.\n"
    "  Window Alt+Enter full screen, Ctrl+F5 screenshot, Ctrl+Alt+F5 record on/off;\n"
    "         the last screen stays until a key. Terminal: Ctrl+C ends all.\n"
    "  Both   Alt+F12 fast-forward (16 times as fast); titles: the SAUCE credits.\n"
    "Long file names show as 8.3 aliases: my_long_name.ans as MY_LON~1.ANS.\n"
    "\n";

static const char logointro_help[] =
    "LOGOINTR.EXE - the logo intro: a soft blob over the group's logo, then the\n"
    "credits in text mode. Run it without arguments: ./LOGOINTR.EXE\n"
    "\n"
    "Keys: any key ends the blob; the key stays for the program that runs next.\n"
    "  Window Alt+Enter full screen, Ctrl+F5 screenshot; the credits stay until\n"
    "         a key. Terminal: Ctrl+C ends it.\n"
    "  Both   Alt+F12 fast-forward on and off (machine time 16 times as fast).\n"
    "\n";

static const char starintro_help[] =
    "STARINTR.EXE - the starfield intro: a typed tagline, 1000 stars to steer,\n"
    "then the bulletin boards. Run it without arguments: ./STARINTR.EXE\n"
    "\n"
    "Keys in the starfield: + faster, - slower (below 0 the stars move away),\n"
    "  x y z turn rotation about that axis on or off, , and . turn, Esc ends.\n"
    "  Then any key ends the bulletin-board screen (the key stays for the next\n"
    "  program). Window: Alt+Enter full screen, Ctrl+F5 screenshot; the last\n"
    "  screen stays until a key. Terminal: Ctrl+C ends it. Window and terminal:\n"
    "  Alt+F12 fast-forward on and off (machine time 16 times as fast).\n"
    "\n";

static const char flyover_help[] =
    "FLYOVER.EXE - a flight over the landscape of LAND3.MAP in the current folder.\n"
    "Run it as ./FLYOVER.EXE [step]: step is how many map rows a frame moves\n"
    "(default 2; 0 stands still until a key).\n"
    "\n"
    "Keys: any key ends the flight; the last picture waits for a key.\n"
    "  Window Alt+Enter full screen, Ctrl+F5 screenshot. Terminal: Ctrl+C ends it.\n"
    "  Both   Alt+F12 fast-forward on and off (machine time 16 times as fast).\n"
    "\n";

static const char command_help[] =
    "COMMAND.COM - the pack's command interpreter, which COMSPEC names.\n"
    "Run it as COMMAND.COM /C text: COPY source target, DEL name (wildcards\n"
    "allowed), or any program found here or on the PATH, with > or >> to send\n"
    "its output to a file (or NUL). Double quotes take text literally.\n"
    "\n";

// Each doubled backslash prints as one, so the descriptions line up on the screen though not in
// the source: all three start after 44 printed characters.
static const char pkunzip_help[] =
    "PKUNZIP.EXE - the pack's archive tool: lists and extracts ZIP archives.\n"
    "  PKUNZIP -v ARCHIVE [SPEC...]              list the members matching the specs\n"
    "  PKUNZIP -o ARCHIVE [FOLDER\\] [MEMBER...]  extract, replacing files\n"
    "  PKUNZIP ARCHIVE [FOLDER\\] [MEMBER...]     extract, keeping files there\n"
    "Stored, shrunk, reduced, imploded and deflated members; regular files only,\n"
    "never outside FOLDER, never over a read-only file or the archive itself.\n"
    "Exit 0 done, 1 a file kept or skipped, 3 bad archive, 4 bad data, 5 not\n"
    "supported, 9 no archive, 10 usage, 11 no member matches, 50 cannot write.\n"
    "\n";

static const char unknown_help[] = "A program of the pack, run on the pack's own PC.\n\n";

// The program's own name: the last part of the path, upper case, without
// its extension.
static std::string program_name(const char* argv0)
{
    // A std::string must not be built from a null pointer, so a missing argv[0] becomes the empty
    // name, which matches no table entry.
    std::string name = argv0 ? argv0 : "";
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    // The folder has to be gone by now: the first dot of "./VIEWER.EXE" is in the folder part, and
    // cutting there would leave nothing. Cutting at the first dot and not the last turns
    // "VIEWER.OLD.EXE" into VIEWER as well.
    size_t dot = name.find('.');
    if (dot != std::string::npos) name.erase(dot);
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
}

std::string help_text(const char* argv0)
{
    // Plain pointers are enough, since the texts are static arrays that outlive every call. Names
    // must be entered in upper case without an extension, the form program_name returns.
    struct Entry {
        const char* name;
        const char* text;
    };
    // Each program under its build name and its DOS name.
    static const Entry programs[] = {
        {"VIEWER", viewer_help},       {"LOGOINTRO", logointro_help}, {"LOGOINTR", logointro_help},
        {"STARINTRO", starintro_help}, {"STARINTR", starintro_help},  {"FLYOVER", flyover_help},
        {"COMMAND", command_help},     {"PKUNZIP", pkunzip_help},
    };
    std::string name = program_name(argv0);
    // The whole name must match: "./viewer" becomes VIEWER and finds its text, while a copy
    // renamed viewer2 falls through to the general one.
    for (const Entry& e : programs)
        if (name == e.name) return std::string(e.text) + settings;
    return std::string(unknown_help) + settings;
}

// pc_main calls this before it looks for a machine and exits with 0 when it returns true, so a
// help request starts no program and opens no display.
bool help_shown_if_asked(int argc, char** argv)
{
    if (!help_requested(argc, argv)) return false;
    const std::string text = help_text(argc > 0 ? argv[0] : nullptr);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return true;
}
