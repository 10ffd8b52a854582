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
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/machine/pc.h"
#include "viewer/commands.h"
#include "viewer/picker.h"
#include "viewer/view.h"
#include "viewer/viewer.h"

namespace {
constexpr int colour_heading = 5, colour_input = 7;
constexpr int member_field_column = 49;
// Frame columns left .. left + 11, and the shadow two columns beyond.
constexpr int picker_width_with_shadow = 14;
// The member prompt's answer that asks for the listing.
const std::string list_answer = "?";

// A folder under the host's temporary folder, mode 0700, removed with what
// the tool put in it however the view ends.
struct Extraction_folder {
    std::string path;   // empty when it could not be made

    Extraction_folder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = tmp && *tmp ? tmp : "/tmp";
        // The path travels inside a command text; a quote would end it.
        if (base.find('"') != std::string::npos)
            base = "/tmp";
        std::string templ = base + "/viewer-member-XXXXXX";
        if (mkdtemp(templ.data()))
            path = templ;
    }
    ~Extraction_folder() { remove(); }
    Extraction_folder(const Extraction_folder&) = delete;
    Extraction_folder& operator=(const Extraction_folder&) = delete;

    // The regular files in it, in the DOS directory order.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                struct stat st;
                const std::string name = e->d_name;
                if (lstat((path + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                    names.push_back(name);
            }
            closedir(d);
        }
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                return std::toupper(static_cast<unsigned char>(x)) < std::toupper(static_cast<unsigned char>(y));
            });
        });
        return names;
    }
    void remove()
    {
        if (path.empty())
            return;
        for (const std::string& name : files())
            unlink((path + "/" + name).c_str());
        rmdir(path.c_str());
        path.clear();
    }
};
}

std::string plain_arguments(const std::string& text)
{
    std::string out, word;
    auto flush = [&] {
        if (word.empty())
            return;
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
    FILE* out = dos_open(scratch_file, "wb");
    if (!out)
        return;
    char buffer[65536];
    for (const std::string& name : folder.files()) {
        FILE* in = std::fopen((folder.path + "/" + name).c_str(), "rb");
        if (!in)
            continue;
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
            std::fwrite(buffer, 1, got, out);
        std::fclose(in);
    }
    std::fclose(out);
}

void list_archive()
{
    command_line = "Pkunzip -v \"" + archive_name + "\" " + plain_arguments(file_spec);
    run_command(command_line);
}

void extract_and_view()
{
    Extraction_folder folder;
    // A reply of blanks or quotes names no member: it must not stand for
    // "every member" to the tool.
    const std::string members = plain_arguments(member_name);
    if (!folder.path.empty() && !members.empty()) {
        command_line = "Pkunzip -o \"" + archive_name + "\" \"" + folder.path + "/\" " + members + " > Nul";
        run_command(command_line);
    }
    view_name = member_name;
    create_scratch_file();
    fill_scratch_file(folder);
    folder.remove();

    std::unique_ptr<FILE, int (*)(FILE*)> file(dos_open(scratch_file, "rb"), std::fclose);
    clear_screen();
    view_name.clear();
    if (file)
        play_ansi(file.get());
    pause_prompt();
    file.reset();
    member_name.clear();
    view_name.clear();
}

void ask_member_name()
{
    for (;;) {
        text_color(colour_heading);
        write_text("Name Of Ansi You Wish To View/Extract [?/List] [            ]");
        goto_xy(member_field_column, where_y());
        text_color(colour_input);
        member_name = read_line();
        if (member_name != list_answer)
            break;
        list_archive();
    }
    if (!member_name.empty())
        extract_and_view();
}

void no_archives_notice()
{
    clear_screen();
    write_line("No Zip Files Found In Current Dir");
    pause_prompt();
}

void choose_archive()
{
    text_color(colour_heading);
    write_line("Choose A Zip File :");
    text_color(colour_input);
    archive_name = pick_file("*.Zip", 36, 2, 23, true);
    text_background(0);
    clear_screen();
    // After Esc the marker stands as the archive name and the prompt comes
    // all the same; the tool then finds no such archive.
    if (!archive_name.empty() && archive_name != no_match_marker)
        ask_member_name();
    if (archive_name == no_match_marker)
        no_archives_notice();
    command_line.clear();
    member_name.clear();
}

void choose_program()
{
    text_color(colour_heading);
    write_line("Choose A VGA :");
    text_color(colour_input);
    // The menu's graphics screen has 40 BIOS columns: the box moves left
    // as far as it must to stay whole, frame and shadow, on that screen.
    const int left = std::min(36, text_columns() - picker_width_with_shadow + 1);
    program_name = pick_file("*.EXE", left, 2, 24, true);
    text_background(0);
    clear_screen();
    // The picker's markers go to the interpreter too, which finds no such
    // program and says so.
    command_line = program_name;
    run_command(command_line);
    command_line.clear();
    program_name.clear();
}
