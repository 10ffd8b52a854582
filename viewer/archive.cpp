// The archive command and the program command. The archive tool extracts
// into a private folder of our own, the scratch file is filled from there
// and only that folder is emptied again: a file of the user's that has the
// member's name is never overwritten or deleted, and a wildcard typed at the
// member prompt cannot delete the user's art.
#include "viewer/archive.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/names.h"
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
// the tool put in it however the view ends.
struct Extraction_folder {
    std::string path;  // empty when it could not be made

    Extraction_folder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = tmp && *tmp ? tmp : "/tmp";
        // The path travels inside a command text; a quote would end it.
        if (base.find('"') != std::string::npos) base = "/tmp";
        std::string templ = base + "/viewer-member-XXXXXX";
        if (mkdtemp(templ.data())) path = templ;
    }
    ~Extraction_folder() { remove(); }
    Extraction_folder(const Extraction_folder&) = delete;
    Extraction_folder& operator=(const Extraction_folder&) = delete;

    // The regular files in it, in the DOS directory order.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        if (Owned_dir d{opendir(path.c_str())}) {
            while (dirent* e = readdir(d.get())) {
                struct stat st;
                const std::string name = e->d_name;
                if (lstat((path + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                    names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end(), dos_name_less);
        return names;
    }
    void remove()
    {
        if (path.empty()) return;
        for (const std::string& name : files()) unlink((path + "/" + name).c_str());
        rmdir(path.c_str());
        path.clear();
    }
};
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
// onto it would; the scratch file has been emptied before.
static void fill_scratch_file(const Extraction_folder& folder)
{
    Owned_file out(dos_open(scratch_file, "wb"));
    if (!out) return;
    char buffer[65536];
    for (const std::string& name : folder.files()) {
        Owned_file in(std::fopen((folder.path + "/" + name).c_str(), "rb"));
        if (!in) continue;
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, in.get())) > 0)
            std::fwrite(buffer, 1, got, out.get());
    }
}

void list_archive(const std::string& archive)
{
    run_command("Pkunzip -v \"" + archive + "\" " + plain_arguments(file_spec));
}

void extract_and_view(const std::string& archive, const std::string& member)
{
    Extraction_folder folder;
    // A reply of blanks or quotes names no member: it must not stand for
    // "every member" to the tool.
    const std::string members = plain_arguments(member);
    if (!folder.path.empty() && !members.empty())
        run_command("Pkunzip -o \"" + archive + "\" \"" + folder.path + "/\" " + members + " > Nul");
    create_scratch_file();
    fill_scratch_file(folder);
    folder.remove();

    Owned_file file(dos_open(scratch_file, "rb"));
    clear_screen();
    if (file) play_ansi(file.get());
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
