// The archive command and the program command. The archive tool extracts
// into a private folder of our own, the scratch file is filled from there
// and only that folder is emptied again: a file of the user's that has the
// member's name is never overwritten or deleted, and a wildcard typed at the
// member prompt cannot delete the user's art.
#include "viewer/archive.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/names.h"
#include "platform/host/frontend.h"
#include "platform/machine/held_folder.h"
#include "platform/machine/owned.h"
#include "platform/machine/pc.h"
#include "viewer/colours.h"
#include "viewer/commands.h"
#include "viewer/picker.h"
#include "viewer/state.h"
#include "viewer/view.h"

namespace {
constexpr int member_field_column = 49;
// Frame columns left .. left + 11, and the shadow two columns beyond.
constexpr int picker_width_with_shadow = 14;
// The member prompt's answer that asks for the listing.
const std::string list_answer = "?";

// A folder under the host's temporary folder, mode 0700, removed with what
// the tool put in it however the view ends. Held (locked) while it lives,
// so the sweep of stale folders at another program's start (platform/
// machine) removes it only once this viewer is gone, killed outright; its
// name (viewer-member-PID-XXXXXX) tells people whose it was.
struct Extraction_folder {
    Held_folder held;
    std::string& path = held.path;  // empty when it could not be made

    Extraction_folder()
    {
        std::string base = temporary_base();
        // The path travels inside a command text; a quote would end it.
        if (base.find('"') != std::string::npos) base = "/tmp";
        std::string why;
        make_held_folder(base, "viewer-member-" + std::to_string(getpid()) + "-", held, why);
    }
    ~Extraction_folder() { remove(); }
    Extraction_folder(const Extraction_folder&) = delete;
    Extraction_folder& operator=(const Extraction_folder&) = delete;

    // The regular files in it, in the DOS directory order. Dot-files are
    // the tool's unfinished files, never members.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        if (Owned_dir d{opendir(path.c_str())}) {
            while (dirent* e = readdir(d.get())) {
                struct stat st;
                const std::string name = e->d_name;
                if (name[0] != '.' && lstat((path + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                    names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end(), dos_name_less);
        return names;
    }
    // Everything in it, the tool's unfinished files too.
    void remove() { remove_held_folder(held); }
};

// The pack's archive tool as a command text names it: its full path when
// it lies beside this viewer, as it does in the pack (so a program of that
// name in the folder being looked at is never the one run), else the DOS
// name, which the interpreter finds as DOS does.
std::string archive_tool()
{
    const std::string path = program_beside_self("PKUNZIP.EXE");
    if (path.empty() || path.find('"') != std::string::npos) return "Pkunzip";
    return "\"" + path + "\"";
}

// What the tool's exit code says went wrong (its codes: tools/pkunzip/README.md).
std::string tool_failure(int code)
{
    if (code < 0) return "no command interpreter to run PKUNZIP";
    if (code > 128) return "PKUNZIP was stopped (signal " + std::to_string(code - 128) + ")";
    std::string what;
    switch (code) {
    case 1: what = "no regular file, or an unsafe name"; break;
    case 3: what = "a damaged or truncated archive"; break;
    case 4: what = "bad CRC, its data are damaged"; break;
    case 5: what = "a method or size PKUNZIP does not take"; break;
    case 9: what = "the archive cannot be opened"; break;
    case 11: what = "no such member"; break;
    case 50: what = "no room to extract it (disk full?)"; break;
    default: what = "PKUNZIP failed"; break;
    }
    return what + " (PKUNZIP exit code " + std::to_string(code) + ")";
}
}  // namespace

std::string plain_arguments(const std::string& text)
{
    std::string out, word;
    auto flush = [&] {
        if (word.empty()) return;
        out += (out.empty() ? "\"" : " \"") + word + "\"";
        word.clear();
    };
    for (char c : text) {
        if (c == ' ' || c == '\t')
            flush();
        else if (c != '"')
            word += c;
    }
    flush();
    return out;
}

// Joins the extracted files into the scratch file, as a copy of them all
// onto it would, through the descriptor the viewer holds. "" when all of
// them are there whole, else what went wrong; the scratch file is then left
// empty, so nothing cut or stale is ever viewed.
static std::string fill_scratch_file(const Extraction_folder& folder)
{
    Owned_file out = empty_scratch_file();
    if (!out) return "the scratch file " + scratch_file + " cannot be written";
    std::string failure;
    std::size_t total = 0;
    char buffer[65536];
    for (const std::string& name : folder.files()) {
        Owned_file in(std::fopen((folder.path + "/" + name).c_str(), "rb"));
        if (!in) {
            failure = "the extracted " + name + " cannot be read";
            break;
        }
        std::size_t got;
        while (failure.empty() && (got = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) {
            if (total + got > scratch_file_limit)
                failure = "it is larger than " + std::to_string(scratch_file_limit >> 20) + " MB, which " +
                          scratch_file + " holds at most";
            else if (std::fwrite(buffer, 1, got, out.get()) != got)
                failure = scratch_file + " could not be written whole (disk full?)";
            total += got;
        }
        if (!failure.empty()) break;
    }
    if (!out.close() && failure.empty()) failure = scratch_file + " could not be written whole (disk full?)";
    if (!failure.empty()) empty_scratch_file();
    return failure;
}

// The one line a failed archive view shows before its pause.
static void failure_line(const std::string& archive, const std::string& member, const std::string& what)
{
    text_color(colour_heading);
    write_line("Cannot view " + member + " from " + archive + ": " + what + ".");
}

void list_archive(const std::string& archive)
{
    run_command(archive_tool() + " -v \"" + archive + "\" " + plain_arguments(file_spec));
}

void extract_and_view(const std::string& archive, const std::string& member)
{
    Extraction_folder folder;
    // A reply of blanks or quotes names no member: it must not stand for
    // "every member" to the tool.
    const std::string members = plain_arguments(member);
    std::string failure;
    if (folder.path.empty() && !members.empty()) failure = "no private folder can be made under TMPDIR";
    if (failure.empty() && !members.empty()) {
        // "> Nul" keeps the tool's own lines off the view; its exit code says
        // whether the member came out whole.
        const int code = run_command(archive_tool() + " -o \"" + archive + "\" \"" + folder.path + "/\" " +
                                     members + " > Nul");
        if (code != 0) failure = tool_failure(code);
    }
    if (failure.empty())
        failure = fill_scratch_file(folder);
    else
        empty_scratch_file();
    folder.remove();

    clear_screen();
    // Held through the pause, as a file's view holds its file: its credits
    // stay up while it is on the screen.
    Owned_file viewed;
    if (!failure.empty()) {
        // The member as typed, less the quotes no DOS name holds.
        std::string name;
        for (char c : member)
            if (c != '"') name += c;
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        failure_line(archive, name, failure);
    } else if ((viewed = read_scratch_file())) {
        play_ansi(viewed.get());
    }
    pause_prompt();
}

void ask_member_name(const std::string& archive)
{
    std::string member;
    for (;;) {
        text_color(colour_heading);
        write_text("Name Of Ansi You Wish To View/Extract [?/List] [            ]");
        goto_xy(member_field_column, where_y());
        text_color(colour_input);
        member = read_line();
        if (member != list_answer) break;
        list_archive(archive);
    }
    if (!member.empty()) extract_and_view(archive, member);
}

void no_archives_notice()
{
    clear_screen();
    write_line("No Zip Files Found In Current Dir");
    pause_prompt();
}

void choose_archive()
{
    const std::string archive = choose_file("Choose A Zip File :", "*.Zip");
    // After Esc the marker stands as the archive name and the prompt comes
    // all the same; the tool then finds no such archive.
    if (!archive.empty() && archive != no_match_marker) ask_member_name(archive);
    if (archive == no_match_marker) no_archives_notice();
}

void choose_program()
{
    // The menu's graphics screen has 40 BIOS columns: the box moves left
    // as far as it must to stay whole, frame and shadow, on that screen.
    const int left = std::min(36, text_columns() - picker_width_with_shadow + 1);
    const std::string program = choose_file("Choose A VGA :", "*.EXE", left, 24);
    // The picker's markers go to the interpreter too, which finds no such
    // program and says so.
    run_command(program);
}
