// The site: the catalogue drawn piece by piece (the machine plays on this
// thread, writers pack the PNGs on others), then one index.html that holds
// the gallery and every piece as a section the address shows. Everything a
// stranger wrote (names, records) is escaped; every file goes into DIR
// through a temporary name and a rename, never through a link, and is
// listed in DIR/.vorteq-site so the next run removes only what this wrote.
#include "tools/gallery/site.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/dos/alias.h"
#include "tools/gallery/catalog.h"
#include "tools/gallery/draw.h"
#include "tools/gallery/site_files.h"

namespace fs = std::filesystem;

namespace {

// Turns a pack into a static gallery folder that a later run can replace. site_main reads the pack
// into memory, removes what the old manifest lists, then makes an Entry and a Drawing for each
// piece. Drawings pass through a bounded queue to the writers, which fill in the picture fields of
// the entries, so the HTML is built only after the writers are joined. Output files go through
// temporary_beside and put_in_place, which refuses a path that exists, so the clearing must come
// first. Paths put in place collect in Site::written, which becomes the new manifest at the end.
const char manifest_name[] = ".vorteq-site";
// What a run writes at the top of DIR: a folder holding any of these and
// no manifest is someone else's.
const char* const own_names[] = {"index.html", "gallery.css", "gallery.js", "pieces",
                                 "thumbs",     "files",       "play"};

// Shared by the main thread and the writers. The order of `written` is the order of the manifest's
// lines, and the trailing '/' is what tells clear_earlier_run a folder from a file.
struct Site {
    std::string dir;
    std::vector<std::string> written;  // relative paths, folders ending in '/'
    // Folders already recorded, without the trailing '/', so each goes into `written` once however
    // many files it holds. Guarded by `lock` too.
    std::set<std::string> made_dirs;
    std::mutex lock;  // written, for the writer threads
};

// A line on standard error; a control byte of a stranger's name (an escape
// that would retitle or clear the terminal) shows as \xNN.
void say(const std::string& line)
{
    std::string shown;
    // Read as unsigned so that bytes from 0x80 up, the parts of UTF-8 letters, are not taken for
    // control bytes and pass through unchanged. An escape byte comes out as \x1b.
    for (unsigned char c : line) {
        if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            shown += hex;
        } else {
            shown += static_cast<char>(c);
        }
    }
    std::fprintf(stderr, "vorteq: %s\n", shown.c_str());
}

// Counts from one with at least four digits: index 0 gives "0001", index 11 gives "0012", index
// 9999 gives "10000". The same number ties a piece's picture, thumbnail and download folder
// together.
std::string number(std::size_t i)
{
    char b[16];
    std::snprintf(b, sizeof b, "%04zu", i + 1);
    return b;
}

bool is_dir_no_link(const std::string& path)
{
    // lstat looks at the path itself, so a link to a folder counts as a link and gives false,
    // where stat would follow it.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Folder REL under DIR and its parents, each a real folder (a link there
// is refused: it could lead out of DIR).
bool ensure_dir(Site& s, const std::string& rel, std::string& why)
{
    std::string at;
    std::stringstream parts(rel);
    std::string part;
    // Walks the path one part at a time: "play/dos" makes and records "play/", then "play/dos/".
    // Empty parts from doubled slashes are skipped.
    while (std::getline(parts, part, '/')) {
        if (part.empty()) continue;
        at += (at.empty() ? "" : "/") + part;
        const std::string full = s.dir + "/" + at;
        // Making the folder first and looking only on EEXIST lets two writer threads ask for the
        // same folder at once: one makes it, the other finds it there and goes on.
        if (mkdir(full.c_str(), 0755) == 0) {
            std::lock_guard<std::mutex> hold(s.lock);
            if (s.made_dirs.insert(at).second) s.written.push_back(at + "/");
            continue;
        }
        if (errno != EEXIST || !is_dir_no_link(full)) {
            why = full + ": " + (errno == EEXIST ? "not a folder (or a link)" : std::strerror(errno));
            return false;
        }
        std::lock_guard<std::mutex> hold(s.lock);
        // A folder that was there already is recorded as well. It may be left from an earlier run
        // because it held other files, and the next run's rmdir takes it only if it is empty by
        // then.
        if (s.made_dirs.insert(at).second) s.written.push_back(at + "/");
    }
    return true;
}

// A fresh temporary file beside REL; its path, or empty.
std::string temporary_beside(Site& s, const std::string& rel, std::string& why)
{
    const std::size_t slash = rel.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : rel.substr(0, slash);
    if (!folder.empty() && !ensure_dir(s, folder, why)) return "";
    // The temporary file sits in the target's own folder, so the later rename stays within one
    // file system and replaces the name in a single step. mkstemp fills in the X's with a name not
    // yet taken.
    std::string tmp = s.dir + "/" + (folder.empty() ? "" : folder + "/") + ".tmp-XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0) {
        why = tmp + ": " + std::strerror(errno);
        return "";
    }
    // Only the name is kept, since the code that fills the file opens it again by path. From here
    // the caller has to pass it to put_in_place or unlink it.
    close(fd);
    return tmp;
}

// The temporary file put in REL's place; false (and it removed) when REL is
// a file this command did not write.
bool put_in_place(Site& s, const std::string& tmp, const std::string& rel, std::string& why)
{
    const std::string full = s.dir + "/" + rel;
    struct stat st {};
    // lstat also finds a link that points nowhere, so a link at this path counts as taken. Files
    // of the earlier run are gone by now, so whatever is found here stays and the new file is
    // dropped.
    if (lstat(full.c_str(), &st) == 0) {
        unlink(tmp.c_str());
        why = full + ": there already and not written by an earlier run; kept";
        return false;
    }
    if (rename(tmp.c_str(), full.c_str()) != 0) {
        why = full + ": " + std::strerror(errno);
        unlink(tmp.c_str());
        return false;
    }
    std::lock_guard<std::mutex> hold(s.lock);
    // Recorded only after the rename worked, so the manifest never claims a file that this run
    // failed to place.
    s.written.push_back(rel);
    return true;
}

// Writes the whole content to a temporary file before the final name appears, so a failed write
// leaves no half file under REL.
bool write_bytes(Site& s, const std::string& rel, const void* data, std::size_t size, std::string& why)
{
    const std::string tmp = temporary_beside(s, rel, why);
    if (tmp.empty()) return false;
    FILE* f = std::fopen(tmp.c_str(), "wb");
    // An empty file skips fwrite, as the data pointer of an empty vector may be null.
    bool ok = f && (size == 0 || std::fwrite(data, 1, size, f) == size);
    // Buffered bytes may reach the disk only at the close, so a full disk can show up here after
    // fwrite has reported success.
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) {
        why = tmp + ": " + std::strerror(errno);
        unlink(tmp.c_str());
        return false;
    }
    return put_in_place(s, tmp, rel, why);
}

bool write_text(Site& s, const std::string& rel, const std::string& text, std::string& why)
{
    return write_bytes(s, rel, text.data(), text.size(), why);
}

// A relative path of a manifest: no climbing, not absolute.
bool safe_relative(const std::string& rel)
{
    // The manifest is a plain file that may have been edited, and its lines decide what gets
    // deleted, so each is checked before use. Parts are compared whole: "a/../b" is refused, while
    // "a..b" is an ordinary name.
    if (rel.empty() || rel[0] == '/') return false;
    std::stringstream parts(rel);
    std::string part;
    while (std::getline(parts, part, '/'))
        if (part == "..") return false;
    return true;
}

// Every folder on the way to REL under DIR is a real one, no link out of DIR.
bool parents_real(const std::string& dir, const std::string& rel)
{
    // Checks each prefix that ends before a '/': for "play/dos/files.json" these are "play" and
    // "play/dos". The last part is not looked at and is left to the caller.
    for (std::size_t at = rel.find('/'); at != std::string::npos; at = rel.find('/', at + 1))
        if (!is_dir_no_link(dir + "/" + rel.substr(0, at))) return false;
    return true;
}

// What an earlier run wrote, removed; a folder holding files not its own
// refused. False with `why` when DIR cannot be used.
bool clear_earlier_run(const std::string& dir, std::string& why)
{
    std::ifstream in(dir + "/" + manifest_name);
    // Without a manifest nothing is deleted. The folder is accepted if it holds none of the site's
    // own top names, even when it holds other files.
    if (!in) {
        for (const char* name : own_names) {
            struct stat st {};
            if (lstat((dir + "/" + name).c_str(), &st) == 0) {
                why = dir + " holds " + name +
                      ", which no earlier run of vorteq site wrote; give a new or empty folder";
                return false;
            }
        }
        return true;
    }
    std::vector<std::string> dirs;
    std::string rel;
    while (std::getline(in, rel)) {
        if (!safe_relative(rel)) continue;
        if (rel.back() == '/') {
            // Folders wait until the files are gone, since rmdir works only on empty ones.
            dirs.push_back(rel);
            continue;
        }
        if (!parents_real(dir, rel)) continue;
        struct stat st {};
        const std::string full = dir + "/" + rel;
        // A link is removed itself, not what it points to. A folder now standing where the
        // manifest lists a file is left alone.
        if (lstat(full.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
            unlink(full.c_str());
    }
    // Deepest first; a folder still holding someone's files stays.
    std::sort(dirs.begin(), dirs.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    // A folder's path is longer than its parent's, so sorting by length puts "play/dos/" before
    // "play/". The trailing '/' is cut for the check so that only the folders above are tested,
    // and a failed rmdir is ignored on purpose.
    for (const std::string& d : dirs)
        if (parents_real(dir, d.substr(0, d.size() - 1))) rmdir((dir + "/" + d).c_str());
    // The manifest goes last: if the clearing is interrupted, the next run still finds the list
    // and can finish the job.
    unlink((dir + "/" + manifest_name).c_str());
    return true;
}

// Changes only A to Z, so the bytes of UTF-8 letters stay intact whatever the locale is.
std::string lower_ascii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// What a piece's card and section say of it.
struct Entry {
    // Held as plain UTF-8, not yet escaped; the functions that build HTML escape each value where
    // they put it in.
    std::string name, title, author, group, date;
    std::vector<std::string> comments;
    std::string format;
    bool drawn = false;
    std::string why;  // no picture, or a note
    // Pixels of the two PNGs, for the img tags; `width` and `height` below are in character cells.
    int full_w = 0, full_h = 0, thumb_w = 0, thumb_h = 0;
    int width = 0, height = 0;
    bool blinks = false;
    std::uint64_t size = 0;
    std::string dos_name;  // as the viewer in the page lists it; empty: no way to play it there
};

// Joins what is known and leaves out the separators of what is missing. All four fields give
// "Title — Author / Group, 1996-05-01"; a group and a date alone give "Group, 1996-05-01".
std::string credit_line(const Entry& e)
{
    std::string who = e.author;
    if (!e.group.empty()) who += (who.empty() ? "" : " / ") + e.group;
    std::string line = e.title.empty() ? who : e.title + (who.empty() ? "" : " \u2014 " + who);
    if (!e.date.empty()) line += (line.empty() ? "" : ", ") + e.date;
    // No credits: what it is.
    if (line.empty() && e.width && e.height)
        line = e.format + ", " + std::to_string(e.width) + " \u00d7 " + std::to_string(e.height);
    return line;
}

std::string card_html(const Entry& e, std::size_t i)
{
    // Name and credits in one lower-case string for data-q, so text can be matched against it
    // without regard to ASCII case.
    const std::string q = lower_ascii(e.name + " " + e.title + " " + e.author + " " + e.group + " " + e.date);
    std::string h =
        "<a class=\"card\" href=\"#" + url_escape(e.name) + "\" data-q=\"" + html_escape(q) + "\">";
    h += "<span class=\"thumb\">";
    // Only a piece with both PNGs in place gets an img tag; otherwise the thumb span stays empty
    // instead of pointing at a missing file.
    if (e.drawn)
        h += "<img src=\"thumbs/" + number(i) + ".png\" loading=\"lazy\" width=\"" +
             std::to_string(e.thumb_w) + "\" height=\"" + std::to_string(e.thumb_h) + "\" alt=\"\">";
    h += "</span><span class=\"name\">" + html_escape(e.name) + "</span><span class=\"credit\">" +
         html_escape(credit_line(e)) + "</span></a>\n";
    return h;
}

// The key script that has the viewer show one file: no sound, past the
// title, the file pattern set to its DOS name, the ANSI list, Enter on the
// one file it lists.
std::string view_keys(const std::string& dos_name)
{
    std::string keys = "5{Enter}6";
    // Braces enclose key names such as {Enter}, so a brace in the file name is doubled to stand
    // for itself: "A{B.ANS" is typed as "A{{B.ANS".
    for (char c : dos_name)
        keys += c == '{' ? std::string("{{") : c == '}' ? std::string("}}") : std::string(1, c);
    return keys + "{Enter}5{Enter}";
}

// The section's id is the name escaped for HTML, while links to it carry the name escaped for a
// URL; the browser decodes the fragment before it looks for the id. `all` is needed for the
// neighbours' names, and the first and last pieces get one link fewer.
std::string section_html(const std::vector<Entry>& all, std::size_t i, bool play)
{
    const Entry& e = all[i];
    std::string h =
        "<section class=\"piece\" id=\"" + html_escape(e.name) + "\">\n<nav><a href=\"#\">Gallery</a>";
    if (i > 0)
        h += "<a href=\"#" + url_escape(all[i - 1].name) + "\">\u2190 " + html_escape(all[i - 1].name) +
             "</a>";
    if (i + 1 < all.size())
        h += "<a href=\"#" + url_escape(all[i + 1].name) + "\">" + html_escape(all[i + 1].name) +
             " \u2192</a>";
    // Two conditions: the page was copied, and this piece has a DOS name that can be typed. The
    // link to run the whole pack needs only the first.
    if (play && !e.dos_name.empty())
        h += "<a href=\"play/index.html?PC_KEYS=" + url_escape(view_keys(e.dos_name)) +
             "\">Play it in the page</a>";
    if (play) h += "<a href=\"play/index.html\">Run the pack in the page</a>";
    h += "</nav>\n<h2>" + html_escape(e.name) + "</h2>\n<dl class=\"credits\">";
    // Rows without a value are left out, which is why the blinking row below passes an empty
    // string for "no".
    auto field = [&](const char* label, const std::string& value) {
        if (!value.empty()) h += std::string("<dt>") + label + "</dt><dd>" + html_escape(value) + "</dd>";
    };
    field("Title", e.title);
    field("Author", e.author);
    field("Group", e.group);
    field("Date", e.date);
    field("Format", e.format);
    // Cells of 0 mean that no drawing gave a size, so the row is left out.
    if (e.width && e.height)
        field("Size", std::to_string(e.width) + " \u00d7 " + std::to_string(e.height) + " cells");
    field("Blinks", e.blinks ? "yes" : "");
    field("File", std::to_string(e.size) + " bytes");
    // The download sits in a folder of its own number, so the file can keep its real name without
    // clashing with other files of the site.
    h += "</dl>\n<p><a href=\"files/" + number(i) + "/" + url_escape(e.name) + "\" download=\"" +
         html_escape(e.name) + "\">Download " + html_escape(e.name) + "</a></p>\n";
    if (!e.comments.empty()) {
        h += "<pre class=\"comments\">";
        for (const std::string& c : e.comments) h += html_escape(c) + "\n";
        h += "</pre>\n";
    }
    if (e.drawn)
        h += "<div class=\"picture\"><img src=\"pieces/" + number(i) + ".png\" loading=\"lazy\" width=\"" +
             std::to_string(e.full_w) + "\" height=\"" + std::to_string(e.full_h) + "\" alt=\"" +
             html_escape(e.name) + "\"></div>\n";
    else
        h += "<p>No picture: " + html_escape(e.why) + "</p>\n";
    return h + "</section>\n";
}

// --- Writing the pictures beside the playing ---------------------------------------

struct Job {
    std::size_t index;
    Drawing drawing;
};

// One condition variable serves both directions: writers wait on it for a job, the main thread for
// room in the queue. Hence notify_all throughout, as notify_one could wake the wrong side. `jobs`
// and `done` are touched only under `lock`.
struct Writers {
    std::vector<Job> jobs;
    bool done = false;
    std::mutex lock;
    std::condition_variable changed;
};

// Runs on several threads at once without a lock on `entries`: each call changes only its own
// element, and the vector is never resized while writers run.
void write_pictures(Site& s, std::vector<Entry>& entries, std::size_t i, const Drawing& d)
{
    Entry& e = entries[i];
    std::string why;
    const Picture_size full = drawing_size(d);
    Picture_size thumb;
    std::string tmp = temporary_beside(s, "pieces/" + number(i) + ".png", why);
    bool ok = !tmp.empty() && write_drawing(d, tmp, why) &&
              put_in_place(s, tmp, "pieces/" + number(i) + ".png", why);
    // Needed when write_drawing fails and leaves the temporary file behind. After a failed
    // put_in_place the file is already gone and the call does nothing.
    if (!ok && !tmp.empty()) unlink(tmp.c_str());
    // The thumbnail is tried only after the full picture is in place, and `drawn` becomes true
    // only when both are, as the card needs one and the section the other.
    if (ok) {
        tmp = temporary_beside(s, "thumbs/" + number(i) + ".png", why);
        ok = !tmp.empty() && write_thumbnail(d, thumbnail_width, tmp, thumb, why) &&
             put_in_place(s, tmp, "thumbs/" + number(i) + ".png", why);
        if (!ok && !tmp.empty()) unlink(tmp.c_str());
    }
    e.drawn = ok;
    if (!ok) e.why = why;
    e.full_w = full.width;
    e.full_h = full.height;
    e.thumb_w = thumb.width;
    e.thumb_h = thumb.height;
}

void writer(Site* s, std::vector<Entry>* entries, Writers* w)
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> hold(w->lock);
            w->changed.wait(hold, [&] { return !w->jobs.empty() || w->done; });
            // An empty queue after the wait means `done` is set. Jobs still queued at that moment
            // are taken first, so no picture is dropped at the end.
            if (w->jobs.empty()) return;
            job = std::move(w->jobs.front());
            w->jobs.erase(w->jobs.begin());
            // Tells the main thread that there is room for another drawing.
            w->changed.notify_all();
        }
        // Outside the lock, so the other writers and the main thread can use the queue while this
        // PNG is packed.
        write_pictures(*s, *entries, job.index, job.drawing);
    }
}

// --- The page -----------------------------------------------------------------

// The page's files: --page, else beside the build tree (build/vorteq:
// build-web/site) or installed (bin/vorteq: share/vorteq/page).
std::string find_page()
{
    std::error_code ec;
    // The folder of the running program. From /x/build/vorteq the candidates are /x/build-web/site
    // and /x/build/../share/vorteq/page in effect; from /usr/bin/vorteq the second is
    // /usr/share/vorteq/page.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec).parent_path();
    if (ec) return "";
    for (const fs::path& p :
         {self.parent_path() / "build-web" / "site", self.parent_path() / "share" / "vorteq" / "page"}) {
        // Both files must be there, so a folder with only part of a built page is passed over.
        if (fs::is_regular_file(p / "index.html", ec) && fs::is_regular_file(p / "pack.wasm", ec))
            return p.string();
    }
    return "";
}

std::string json_string(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// An empty file gives an empty string and true; false means only that the file could not be
// opened.
bool read_file(const fs::path& p, std::string& out)
{
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream b;
    b << in.rdbuf();
    out = b.str();
    return true;
}

// The page's own files into play/, the pack's files into play/dos/ (the
// page's DOS folder) with the list it reads. A name a URL cannot carry as
// it is ('#', '?', '%', '\') is left out of the page, said once.
// The programs the page puts in its DOS folder beside the pack's files.
const char* const page_programs[] = {"VIEWER.EXE",  "LOGOINTR.EXE", "STARINTR.EXE",
                                     "FLYOVER.EXE", "COMMAND.COM",  "PKUNZIP.EXE"};

bool copy_page(Site& s, const std::string& page, const Catalog& c,
               std::map<std::string, std::string>& aliases, std::string& why)
{
    std::error_code ec;
    for (fs::recursive_directory_iterator it(page, fs::directory_options::none, ec), end; it != end;
         it.increment(ec)) {
        if (ec) break;
        const fs::path rel = fs::relative(it->path(), page, ec);
        // The page's own dos folder is skipped, as play/dos/ is filled from the pack below and
        // put_in_place would refuse a file written twice.
        if (rel.begin() != rel.end() && *rel.begin() == "dos") {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        // Folders need no step of their own, since write_bytes makes the parents of each file.
        // Links are not copied.
        if (!it->is_regular_file() || it->is_symlink()) continue;
        std::string bytes;
        if (!read_file(it->path(), bytes)) continue;
        if (!write_bytes(s, "play/" + rel.string(), bytes.data(), bytes.size(), why)) return false;
    }
    std::string list;
    // The page's programs share the DOS folder with the pack's files, so they take part when the
    // short names are given out, although nothing is copied for them here.
    std::vector<std::string> in_dos(std::begin(page_programs), std::end(page_programs));
    int left_out = 0;
    auto add = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        // Returning true lets the copying go on. The name gets no alias either, so its piece ends
        // up without a link to play it.
        if (name.find_first_of("#?%\\") != std::string::npos) {
            ++left_out;
            return true;
        }
        list += (list.empty() ? "" : ",") + json_string(name);
        in_dos.push_back(name);
        return write_bytes(s, "play/dos/" + name, bytes.data(), bytes.size(), why);
    };
    for (const Piece& p : c.pieces)
        if (!add(p.name, p.bytes)) return false;
    for (const Module& m : c.modules)
        if (!add(m.name, m.bytes)) return false;
    // The names the viewer will see them under, as the page's DOS layer gives them.
    const std::vector<std::string> dos_names = dos_aliases(in_dos);
    // The aliases match `in_dos` by position. An empty one is not stored, so a later lookup finds
    // nothing for that name.
    for (std::size_t i = 0; i < in_dos.size(); ++i)
        if (!dos_names[i].empty()) aliases[in_dos[i]] = dos_names[i];
    if (left_out)
        say(std::to_string(left_out) +
            " files with '#', '?', '%' or '\\' in their names are left out of the page");
    // The list is written after the files it names, so it appears only once all of them are in
    // place.
    return write_text(s, "play/dos/files.json", "[" + list + "]\n", why);
}

const char usage_text[] = "usage: vorteq site PACK.ZIP|FOLDER -o DIR [--page PAGE | --no-page] [-j N]\n"
                          "Writes DIR/index.html, a gallery of the pack's pieces (FILE_ID.DIZ and the\n"
                          ".NFOs first), each piece at index.html#NAME with its whole picture, credits\n"
                          "and file, for any static server or file://. With the page built (make\n"
                          "web-site), or PAGE given, the page is copied into DIR/play/ with the pack.\n"
                          "A second run into DIR replaces only what the first wrote.\n";

// Gives the exit code for a wrong command line, 2, so that site_main can return it directly; a run
// that fails later returns 1.
int usage(const std::string& line)
{
    if (!line.empty()) say(line);
    std::fputs(usage_text, stderr);
    return 2;
}

}  // namespace

// Both kinds of quotes are escaped too, so the result fits in an attribute value as well as
// between tags. Bytes of UTF-8 letters pass unchanged.
std::string html_escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
            // Control bytes are no text of a page (line ends and tabs are).
            out += (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') || c == 0x7F ? ' ' : c;
        }
    }
    return out;
}

// For a single name, not a path, because '/' is escaped as well. A blank becomes %20 and the two
// UTF-8 bytes of "é" become %C3%A9.
std::string url_escape(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that the shift and mask below give table indexes from 0 to 15 for bytes above
    // 0x7F too.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

int site_main(const std::vector<std::string>& args)
{
    std::string source, dir, page;
    bool no_page = false;
    // hardware_concurrency may return 0 when the number is not known, so at least one thread is
    // assumed; the default stops at 8, while -j allows up to 64.
    int threads = std::min(8, std::max(1, static_cast<int>(std::thread::hardware_concurrency())));
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(usage_text, stdout);
            return 0;
        } else if (a == "-o" && i + 1 < args.size()) {
            dir = args[++i];
        } else if (a == "--page" && i + 1 < args.size()) {
            page = args[++i];
        } else if (a == "--no-page") {
            no_page = true;
        } else if (a == "-j" && i + 1 < args.size() && std::atoi(args[i + 1].c_str()) >= 1 &&
                   std::atoi(args[i + 1].c_str()) <= 64) {
            threads = std::atoi(args[++i].c_str());
        } else if (!a.empty() && a[0] == '-') {
            return usage("site: unknown option or missing value: " + a);
        } else if (source.empty()) {
            source = a;
        } else {
            return usage("site: one pack at a time");
        }
    }
    if (source.empty() || dir.empty()) return usage("site needs a pack (a folder or a ZIP) and -o DIR");

    Catalog catalog;
    std::string why;
    // The pack is read into memory before DIR is made or cleared, so an unreadable pack leaves an
    // earlier site as it was.
    if (!catalog_open(source, catalog, why)) {
        say("cannot read " + source + ": " + why);
        return 1;
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec)) {
        say(dir + ": not a folder");
        return 1;
    }
    if (!clear_earlier_run(dir, why)) {
        say(why);
        return 1;
    }
    Site site;
    site.dir = dir;
    for (const std::string& n : catalog.notes) say(source + ": " + n);

    // The pictures: played here, written on the writers.
    std::vector<Entry> entries(catalog.pieces.size());
    Writers w;
    std::vector<std::thread> pool;
    // With one thread the pool stays empty, and the loop below writes each picture itself right
    // after drawing it.
    if (threads > 1)
        for (int t = 0; t < threads; ++t) pool.emplace_back(writer, &site, &entries, &w);
    catalog_draw_start();
    int failed = 0;
    for (std::size_t i = 0; i < catalog.pieces.size(); ++i) {
        Piece& p = catalog.pieces[i];
        Entry& e = entries[i];
        e.name = p.name;
        e.size = p.size;
        e.format = format_name(p.format);
        if (p.sauce) {
            e.title = cp437_text(p.sauce->title);
            e.author = cp437_text(p.sauce->author);
            e.group = cp437_text(p.sauce->group);
            e.date = sauce_date_text(p.sauce->date);
            for (const std::string& line : p.sauce->comments) e.comments.push_back(cp437_text(line));
        }
        // Written before the drawing is tried, so a piece that cannot be drawn still has its
        // download.
        if (!write_bytes(site, "files/" + number(i) + "/" + p.name, p.bytes.data(), p.bytes.size(), why))
            say(why);
        Drawing d;
        // The reason lands in the entry, whose `drawn` stays false, so the section shows the
        // reason in place of a picture.
        if (!catalog_draw(p, d, e.why)) continue;
        e.width = p.width;
        e.height = p.height;
        e.blinks = p.blinks;
        if (pool.empty()) {
            write_pictures(site, entries, i, d);
            continue;
        }
        std::unique_lock<std::mutex> hold(w.lock);
        // Holds the drawing back while the writers are behind, or finished drawings would pile up
        // in memory. With 4 writers at most 8 wait in the queue.
        w.changed.wait(hold, [&] { return w.jobs.size() < pool.size() * 2; });
        w.jobs.push_back(Job{i, std::move(d)});
        w.changed.notify_all();
    }
    {
        std::lock_guard<std::mutex> hold(w.lock);
        // Set under the lock, so a writer cannot miss it between testing its condition and going
        // to sleep.
        w.done = true;
        w.changed.notify_all();
    }
    // After the join this thread alone uses `entries` and `site`, so the code below reads both
    // without a lock.
    for (std::thread& t : pool) t.join();
    for (const Entry& e : entries)
        if (!e.drawn) {
            say(e.name + ": no picture: " + e.why);
            ++failed;
        }

    // The page, when it is there to copy.
    if (page.empty() && !no_page) page = find_page();
    bool play = false;
    if (!page.empty()) {
        std::map<std::string, std::string> aliases;
        play = copy_page(site, page, catalog, aliases, why);
        if (!play) say("the page is left out: " + why);
        // The viewer plays ANSI and text; the other formats it would show as bytes.
        for (std::size_t i = 0; play && i < entries.size(); ++i) {
            const Art_format f = catalog.pieces[i].format;
            const auto a = aliases.find(entries[i].name);
            // Typed as keys: plain ASCII only.
            const bool typable =
                a != aliases.end() &&
                std::all_of(a->second.begin(), a->second.end(), [](char c) { return c > 0x20 && c < 0x7F; });
            if ((f == Art_format::ansi || f == Art_format::ascii) && typable) entries[i].dos_name = a->second;
        }
    } else if (!no_page) {
        say("the page is not built (make web-site): the site has no play/ and no link to it");
    }

    std::string pieces, cards;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        pieces += section_html(entries, i, play);
        cards += card_html(entries[i], i);
    }
    std::string diz;
    for (const Piece& p : catalog.pieces)
        if (strcasecmp(p.name.c_str(), "FILE_ID.DIZ") == 0)
            diz = "<pre class=\"diz\">" + html_escape(info_text(p)) + "</pre>";
    std::string extras;
    if (!catalog.modules.empty()) {
        extras += "<h2>Music</h2><ul>";
        for (std::size_t i = 0; i < catalog.modules.size(); ++i) {
            const Module& m = catalog.modules[i];
            // The "m" keeps the music apart from the pieces: the first module goes to
            // files/m0001/, the first piece to files/0001/.
            const std::string rel = "files/m" + number(i) + "/" + m.name;
            if (!write_bytes(site, rel, m.bytes.data(), m.bytes.size(), why)) say(why);
            extras += "<li><a href=\"files/m" + number(i) + "/" + url_escape(m.name) + "\" download=\"" +
                      html_escape(m.name) + "\">" + html_escape(m.name) + "</a> (" + std::to_string(m.size) +
                      " bytes)</li>";
        }
        extras += "</ul>";
    }
    if (!catalog.others.empty()) {
        extras += "<h2>Also in the pack</h2><ul>";
        for (const std::string& n : catalog.others) extras += "<li>" + html_escape(n) + "</li>";
        extras += "</ul>";
    }
    if (!extras.empty()) extras = "<div class=\"extras\">" + extras + "</div>";
    const std::string count =
        std::to_string(entries.size()) + (entries.size() == 1 ? " piece" : " pieces") +
        (catalog.modules.empty() ? "" : ", " + std::to_string(catalog.modules.size()) + " music");
    std::string html(reinterpret_cast<const char*>(site_index_html), site_index_html_size);
    // Markers replaced from the last to the first, so nothing put in is looked at again.
    const std::vector<std::pair<std::string, std::string>> parts = {
        {"@TITLE@", html_escape(catalog.title)},
        {"@COUNT@", count},
        {"@PLAY@",
         play ? "<p class=\"play\"><a href=\"play/index.html\">Run the pack in the page</a></p>" : ""},
        {"@DIZ@", diz},
        {"@EXTRAS@", extras},
        {"@CARDS@", cards},
        {"@PIECES@", pieces}};
    std::string out;
    // One pass over the template: at each position either a marker's value or a single byte is
    // copied to `out`. Only the template is searched, so a pack titled "@CARDS@" shows that text
    // and does not pull in the cards.
    for (std::size_t at = 0; at < html.size();) {
        bool hit = false;
        for (const auto& [marker, value] : parts)
            if (html.compare(at, marker.size(), marker) == 0) {
                out += value;
                at += marker.size();
                hit = true;
                break;
            }
        if (!hit) out += html[at++];
    }
    // Stops at the first failure, so `why` describes that one. The run still goes on to write the
    // manifest.
    bool ok = write_text(site, "index.html", out, why) &&
              write_bytes(site, "gallery.css", site_gallery_css, site_gallery_css_size, why) &&
              write_bytes(site, "gallery.js", site_gallery_js, site_gallery_js_size, why);
    if (!ok) say(why);
    // Built after the last put_in_place, and written even when something failed, so the next run
    // can remove what this one left.
    std::string manifest;
    for (const std::string& rel : site.written) manifest += rel + "\n";
    const std::string tmp = temporary_beside(site, manifest_name, why);
    FILE* m = tmp.empty() ? nullptr : std::fopen(tmp.c_str(), "wb");
    bool listed = m && std::fwrite(manifest.data(), 1, manifest.size(), m) == manifest.size();
    if (m && std::fclose(m) != 0) listed = false;
    // Renamed only after a complete write and close. It bypasses put_in_place and so is not listed
    // in itself; clear_earlier_run removes it by name.
    if (!listed || std::rename(tmp.c_str(), (dir + "/" + manifest_name).c_str()) != 0) {
        if (!tmp.empty()) unlink(tmp.c_str());
        say(dir + "/" + manifest_name + ": cannot be written");
        ok = false;
    }
    std::printf("%s: %zu pieces into %s/index.html\n", source.c_str(), entries.size(), dir.c_str());
    // A piece without a picture makes the exit code 1, although the site has been written.
    return ok && failed == 0 ? 0 : 1;
}
