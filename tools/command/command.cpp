// The command interpreter's work: taking a command text apart, the COPY
// and DEL built-ins, and starting programs directly (no host shell ever
// sees a command text).

#include "tools/command/command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/machine/owned.h"

// Changes only ASCII letters, whatever the locale; bytes from 80h up pass through unchanged.
static char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// CR and LF count as blanks too, so a text that ends in a line break yields no extra word.
static bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// --- Parsing -------------------------------------------------------------------

Parsed_command parse_command(const std::string& text)
{
    Parsed_command cmd;
    const std::size_t n = text.size();
    std::size_t i = 0;
    // True from a '>' until its file name has been read. A redirection may stand anywhere in the
    // text: ">OUT COPY A B" gives the words COPY, A, B and the output OUT.
    bool want_output = false;
    while (i < n) {
        char c = text[i];
        if (blank(c)) {
            ++i;
            continue;
        }
        if (c == '|') {
            cmd.error = "Pipes not supported";
            return cmd;
        }
        if (c == '<') {
            cmd.error = "Input redirection not supported";
            return cmd;
        }
        if (c == '>') {
            // A second '>' before any name is refused. In ">>>A" the first two are taken as an
            // append, and the third ends up here.
            if (want_output) {
                cmd.error = "Syntax error";
                return cmd;
            }
            // Set anew for each redirection, just as the output name is, so the last one decides
            // both: "X >A >>B" appends to B.
            cmd.append = i + 1 < n && text[i + 1] == '>';
            i += cmd.append ? 2 : 1;
            want_output = true;
            continue;
        }
        // Quoted and bare pieces that touch make one word: a"b c"d becomes "ab cd". The characters
        // that end a bare piece are left in place for the outer loop to handle.
        std::string word;
        while (i < n) {
            char d = text[i];
            if (d == '"') {
                std::size_t close = text.find('"', i + 1);
                // A quote that is never closed runs to the end of the text.
                std::size_t end = close == std::string::npos ? n : close;
                word.append(text, i + 1, end - i - 1);
                i = close == std::string::npos ? n : close + 1;
                continue;
            }
            if (blank(d) || d == '>' || d == '|' || d == '<') break;
            word += d;
            ++i;
        }
        if (want_output) {
            // Only a pair of quotes with nothing between can leave the word empty here. It is
            // refused because an empty output name means the console.
            if (word.empty()) {
                cmd.error = "Syntax error";
                return cmd;
            }
            cmd.output = word;
            want_output = false;
        } else {
            // An empty quoted word is kept as an argument, so code that looks at a word's first
            // character must test for emptiness first.
            cmd.words.push_back(word);
        }
    }
    // The text ended after a '>' with no name. The words gathered so far remain in the result, so
    // callers must check the error first.
    if (want_output) cmd.error = "Syntax error";
    return cmd;
}

std::string command_text(int argc, char** argv)
{
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) text += ' ';
        text += argv[i];
    }
    std::size_t start = 0;
    while (start < text.size() && blank(text[start])) ++start;
    // No blank is needed after the switch: "/cDEL X" gives "DEL X". Only one switch is removed,
    // and the size test keeps the second character within the text.
    if (start + 1 < text.size() && text[start] == '/' && upper(text[start + 1]) == 'C') {
        start += 2;
        while (start < text.size() && blank(text[start])) ++start;
    }
    return text.substr(start);
}

// --- Programs ----------------------------------------------------------------------

static bool runnable(const std::string& path)
{
    struct stat st;
    // Folders usually carry the execute permission as well, so the test for a regular file is what
    // keeps them out.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// `file` in folder `dir`, whatever its case there; "" when none runs.
static std::string runnable_in(const std::string& dir, const std::string& file)
{
    // The exact spelling is tried first; it wins over names that differ in case and spares reading
    // the folder.
    std::string exact = dir + "/" + file;
    if (runnable(exact)) return exact;
    Owned_dir d(opendir(dir.c_str()));
    if (!d) return "";
    std::string found;
    while (dirent* e = readdir(d.get())) {
        std::string name = e->d_name;
        // readdir gives names in no fixed order, so the smallest in byte order is taken. With
        // "Foo" and "FOO" both runnable, "foo" picks "FOO" every time.
        if (dos_same_name(name, file) && runnable(dir + "/" + name) && (found.empty() || name < found))
            found = name;
    }
    // In the current directory a long name runs by its alias too.
    if (found.empty() && dir == ".") {
        std::string host = dos_resolve_name(file);
        // A resolved name equal to the one given has already been tried as the exact path.
        if (host != file && runnable("./" + host)) found = host;
    }
    return found.empty() ? "" : dir + "/" + found;
}

std::string find_program(const std::string& name)
{
    // A host's full path (the viewer names the pack's own tools so) runs as
    // it stands, never looked for in the current directory.
    if (!name.empty() && name[0] == '/') return runnable(name) ? name : "";
    // Any other name with a separator is refused, so the search below only tries names directly
    // inside a listed folder.
    if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        name == "." || name == "..")
        return "";
    std::vector<std::string> dirs{"."};
    std::string path = dos_getenv("PATH");
    std::size_t from = 0;
    // The bound includes the size so that an empty last entry is handled like the others. An empty
    // PATH gives one empty entry, which is skipped, and the loop ends.
    while (from <= path.size()) {
        std::size_t colon = path.find(':', from);
        std::string dir = path.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        // Empty entries and "." would mean the current directory, which already stands first in
        // the list.
        if (!dir.empty() && dir != ".") dirs.push_back(dir);
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    // Folders are the outer loop, so NAME.COM in the current directory wins over a plain NAME
    // further along PATH.
    for (const std::string& dir : dirs)
        for (const char* ext : {"", ".EXE", ".COM"}) {
            std::string found = runnable_in(dir, name + ext);
            if (!found.empty()) return found;
        }
    return "";
}

// --- Built-ins ---------------------------------------------------------------------

static bool has_wildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// The built-ins' reports follow the redirection (opened before the built-in
// ran, null for the console); their errors stay on the console.
static void report(FILE* redirect, const std::string& line)
{
    if (redirect == nullptr) {
        write_line(line);
        return;
    }
    std::fprintf(redirect, "%s\r\n", line.c_str());
}

// Compares device and inode, so two spellings or two hard links of one file count as the same. If
// either name cannot be found the answer is false, which lets a target that does not exist yet
// pass.
static bool same_file(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    return stat(dos_resolve_name(a).c_str(), &sa) == 0 && stat(dos_resolve_name(b).c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

static int builtin_copy(const Parsed_command& cmd, FILE* redirect)
{
    std::vector<std::string> names;
    for (std::size_t i = 1; i < cmd.words.size(); ++i)
        if (cmd.words[i].empty() || cmd.words[i][0] != '/')  // /A /B /V /Y change nothing here
            names.push_back(cmd.words[i]);
    if (names.size() < 2) {
        write_line(names.empty() ? "Required parameter missing" : "File cannot be copied onto itself");
        return 1;
    }
    if (names.size() > 2) {
        write_line("Too many parameters - " + names[2]);
        return 1;
    }
    const std::string& source = names[0];
    const std::string& target = names[1];
    if (has_wildcard(target)) {
        write_line("File creation error - " + target);
        return 1;
    }
    // A wildcard source joins its files into the target, as DOS did.
    std::vector<std::string> sources;
    // A target that itself matches the wildcard is left out of the sources: "COPY *.TXT ALL.TXT"
    // does not read an existing ALL.TXT into itself.
    if (has_wildcard(source)) {
        for (const std::string& s : dos_find_files(source))
            if (!same_file(s, target)) sources.push_back(s);
    } else {
        sources.push_back(source);
    }
    if (sources.empty()) {
        write_line("File not found - " + source);
        return 1;
    }
    // Opening the target for writing empties it, so a source that is the same file would be lost
    // before it was read. This matters for a plain source; the wildcard branch has already dropped
    // such files.
    if (same_file(sources[0], target)) {
        write_line("File cannot be copied onto itself");
        return 1;
    }
    std::vector<Owned_file> inputs;
    for (const std::string& s : sources) {
        Owned_file in(dos_open(s, "rb"));
        if (!in) {
            write_line("File not found - " + s);
            return 1;
        }
        inputs.push_back(std::move(in));
    }
    // Every source is open before the target is touched, so a failed copy
    // never empties an existing target for nothing.
    Owned_file out(dos_open(target, "wb"));
    if (!out) {
        // The choice of message relies on errno as dos_open left it, so no other call may come
        // between the two.
        write_line(errno == EACCES ? "Access denied - " + target : "File creation error - " + target);
        return 1;
    }
    bool ok = true;
    std::vector<char> buf(65536);
    for (Owned_file& in : inputs) {
        std::size_t got;
        // A short write clears the flag, which ends this loop and keeps later sources from being
        // read; they are only closed. A read of nothing means either the end or an error, which
        // ferror then tells apart.
        while (ok && (got = std::fread(buf.data(), 1, buf.size(), in.get())) > 0)
            ok = std::fwrite(buf.data(), 1, got, out.get()) == got;
        ok = ok && !std::ferror(in.get());
        in.close();
    }
    // close stands first so that it runs even after a failure. Buffered bytes may reach the disk
    // only then, so its result counts as much as that of the writes.
    ok = out.close() && ok;
    if (!ok) {
        write_line("Insufficient disk space");
        return 1;
    }
    // The count is of targets written: three sources joined by a wildcard still report 1.
    report(redirect, "        1 file(s) copied");
    return 0;
}

// A wildcard that every name matches ("*.*", "????????.???").
static bool matches_everything(const std::string& spec)
{
    // Tries three sample names instead of reading the pattern. "A*.*" takes the first and the last
    // but fails on "B", so it needs no confirmation.
    return dos_wildcard_match(spec, "A") && dos_wildcard_match(spec, "B") &&
           dos_wildcard_match(spec, "AAAAAAAA.AAA");
}

static bool delete_one(const std::string& name)
{
    if (dos_delete(name)) return true;
    write_line((errno == EACCES ? "Access denied - " : "File not found - ") + name);
    return false;
}

// A name that fails sets the exit code to 1, and the remaining names are still tried.
static int builtin_del(const Parsed_command& cmd)
{
    std::vector<std::string> names;
    for (std::size_t i = 1; i < cmd.words.size(); ++i)
        if (cmd.words[i].empty() || cmd.words[i][0] != '/') names.push_back(cmd.words[i]);
    if (names.empty()) {
        write_line("Required parameter missing");
        return 1;
    }
    int code = 0;
    for (const std::string& name : names) {
        if (!has_wildcard(name)) {
            if (!delete_one(name)) code = 1;
            continue;
        }
        // The matches are all collected before the first deletion, so removing files cannot
        // disturb the search.
        std::vector<std::string> found = dos_find_files(name);
        if (found.empty()) {
            write_line("File not found - " + name);
            code = 1;
            continue;
        }
        if (matches_everything(name)) {
            write_line("All files in directory will be deleted!");
            write_text("Are you sure (Y/N)?");
            std::string answer = read_line();
            // Anything but a leading Y, an empty answer included, skips this wildcard only. The
            // exit code is unchanged and the next name is still handled.
            if (answer.empty() || upper(answer[0]) != 'Y') continue;
        }
        for (const std::string& f : found)
            if (!delete_one(f)) code = 1;
    }
    return code;
}

// --- Running -----------------------------------------------------------------------

int run_command_text(const std::string& text)
{
    Parsed_command cmd = parse_command(text);
    if (!cmd.error.empty()) {
        write_line(cmd.error);
        return 1;
    }
    // A text of blanks, or one holding only a redirection, has no command name; it succeeds and
    // makes no output file.
    if (cmd.words.empty()) return 0;
    const std::string& name = cmd.words[0];
    // Built-ins are matched before any search, so a program file called COPY.EXE is not reached by
    // the bare name COPY.
    bool copy = dos_same_name(name, "COPY");
    bool del = dos_same_name(name, "DEL") || dos_same_name(name, "ERASE");
    if (copy || del) {
        // As for a program, the output file is made first: a built-in whose
        // redirection cannot be opened does not run at all.
        Owned_file redirect;
        if (!cmd.output.empty()) {
            redirect = Owned_file(dos_open(cmd.output, cmd.append ? "ab" : "wb"));
            if (!redirect) {
                write_line(errno == EACCES ? "Access denied" : "File creation error");
                return 1;
            }
        }
        // DEL writes no report, so a redirection on it leaves the new file empty.
        int code = copy ? builtin_copy(cmd, redirect.get()) : builtin_del(cmd);
        // A failed write may show only at the close. When the built-in has failed already, its own
        // message and code stand and no second message is added.
        if (!redirect.close() && code == 0) {
            write_line("Insufficient disk space");
            return 1;
        }
        return code;
    }

    std::string program = find_program(name);
    if (program.empty()) {
        write_line("Bad command or file name");
        return 1;
    }
    // Append mode creates a missing file without emptying an existing one. The file is then passed
    // on by name, together with the append flag.
    if (!cmd.output.empty()) {
        // The output file is made before the program runs, as DOS did; a
        // read-only or impossible one stops the command.
        if (!Owned_file(dos_open(cmd.output, "ab"))) {
            write_line(errno == EACCES ? "Access denied" : "File creation error");
            return 1;
        }
    }
    std::vector<std::string> args(cmd.words.begin() + 1, cmd.words.end());
    int code = dos_exec(program, args, cmd.output, cmd.append);
    // A negative result is treated as a program that did not start; other values are passed on as
    // the exit code.
    if (code < 0) {
        write_line("Bad command or file name");
        return 1;
    }
    return code;
}
