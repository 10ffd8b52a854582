// vorteq site end to end: the real command on a folder and a ZIP of the
// same small pack, the files it writes, the gallery listing every piece by
// its escaped name, each #NAME reaching its section, nothing written
// outside DIR, a second run replacing only what the first wrote, and the
// page copied in or left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "tests/e2e/e2e_support.h"
#include "tests/unit/gallery_fixtures.h"

namespace fs = std::filesystem;

namespace {

// VORTEQ_EXE is not defined here, so it has to come from the build or from an included header; the
// last part of the page test also copies the file this names.
const std::string vorteq = VORTEQ_EXE;

// Puts the word site in front of ARGS and runs the command with default options. What it says and
// its exit code come back in the result, so each test judges them itself.
Run_result site(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {"site"};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(vorteq, all, {});
}

// Builds the text the tests look for in the page. Each character is replaced on its own, so an
// ampersand that an earlier replacement brought in is not escaped again: a<b becomes a&lt;b and
// never a&amp;lt;b. The spellings must match the command's exactly, &#39; for the apostrophe
// included, because they are compared as plain text.
std::string html_escaped(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Undoes URL escaping, so that a link can be compared with the name it stands for: a%20b gives a,
// a blank and b. Two characters that are no hex number after a percent sign make std::stoi throw,
// which fails the test.
std::string percent_decoded(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie inside the string. A percent sign with fewer than two characters
        // after it is kept as it is.
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            // Skips the two digits; the loop's own step passes the percent sign.
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Zero by zero means that no picture was read.
struct Png_size {
    int width = 0, height = 0;
};
// Reads the size from the PNG header alone, without decoding the picture. A file that is too short
// or does not look like a PNG gives 0 by 0, which then fails the comparison with the size the page
// states.
Png_size png_size(const fs::path& p)
{
    const std::vector<uint8_t> b = read_bytes(p);
    if (b.size() < 24 || b[1] != 'P' || b[12] != 'I') return {};
    // PNG stores its numbers with the highest byte first. In the header chunk the width starts at
    // byte 16 and the height at byte 20, so the bytes 0 0 1 44 mean 256 + 44 = 300.
    auto be = [&](int at) { return (b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]; };
    return {be(16), be(20)};
}

// Every file under ROOT but those under SKIP, with its bytes.
std::map<std::string, std::vector<uint8_t>> tree(const fs::path& root, const fs::path& skip)
{
    // Keys are paths relative to ROOT in a sorted map, so two snapshots compare equal only when
    // the same names hold the same bytes.
    std::map<std::string, std::vector<uint8_t>> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path() == skip) {
            // Must come before the loop steps on, or the iterator would enter the skipped folder
            // and list its files.
            it.disable_recursion_pending();
            continue;
        }
        // Asks about the entry itself and not about what a link leads to. Links and folders are
        // listed with no bytes, so their coming or going still shows.
        out[fs::relative(it->path(), root).string()] = fs::is_regular_file(fs::symlink_status(it->path()))
                                                           ? read_bytes(it->path())
                                                           : std::vector<uint8_t>{};
    }
    return out;
}

// One gallery card as the page has it: the fragment is still URL-escaped, and a card without a
// picture has an empty thumb and zero sizes.
struct Card {
    std::string fragment;
    std::string thumb;
    int width = 0, height = 0;
};

// Takes the cards in page order, which the callers rely on for the order of the pieces and for the
// links to the neighbours. The pattern follows the markup closely, attribute order included, so a
// change to the card's HTML has to be made here too.
std::vector<Card> cards_of(const std::string& html)
{
    std::vector<Card> out;
    // The picture is an optional group: a card without one is still counted and fails later by its
    // name, instead of vanishing from the list.
    const std::regex card("<a class=\"card\" href=\"#([^\"]*)\"[^>]*><span class=\"thumb\">(?:<img "
                          "src=\"(thumbs/[0-9]+\\.png)\" "
                          "loading=\"lazy\" width=\"([0-9]+)\" height=\"([0-9]+)\")?");
    // Groups that took no part in the match are empty, and std::stoi throws on empty text, hence
    // the test of matched first.
    for (std::sregex_iterator it(html.begin(), html.end(), card), end; it != end; ++it)
        out.push_back({(*it)[1], (*it)[2], (*it)[3].matched ? std::stoi((*it)[3]) : 0,
                       (*it)[4].matched ? std::stoi((*it)[4]) : 0});
    return out;
}

// The sections by id, each with its text up to the next.
std::map<std::string, std::string> sections_of(const std::string& html)
{
    std::map<std::string, std::string> out;
    // The lazy body ends at the first closing tag, so one match cannot swallow the next section.
    // The ids stay HTML-escaped, and lookups must use the escaped name.
    const std::regex section("<section class=\"piece\" id=\"([^\"]*)\">([\\s\\S]*?)</section>");
    for (std::sregex_iterator it(html.begin(), html.end(), section), end; it != end; ++it) {
        // A map would hide a repeated id by overwriting the first section, so repeats are reported
        // before the text is stored.
        EXPECT_EQ(out.count((*it)[1]), 0u) << "two sections of one id: " << (*it)[1];
        out[(*it)[1]] = (*it)[2];
    }
    return out;
}

// Steps on by one character after each hit, so overlapping hits count too: aa is found twice in
// aaa. PART must not be empty.
std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// What the site of sample_pack() holds, wherever it came from.
void expect_sample_site(const fs::path& out, const Pack_files& files)
{
    // A failed ASSERT leaves only this function; the calling test goes on with its own checks.
    const std::string html = read_text(out / "index.html");
    ASSERT_FALSE(html.empty());
    for (const char* f : {"gallery.css", "gallery.js", ".vorteq-site"})
        EXPECT_TRUE(fs::is_regular_file(out / f)) << f;

    // The stranger's texts reach the page as text only.
    for (const std::string& raw :
         {std::string(hostile_name), std::string(hostile_title), std::string("<tests>")})
        EXPECT_EQ(html.find(raw), std::string::npos) << "unescaped: " << raw;
    // The counterpart of the check above: a page that simply dropped these texts would pass that
    // one but not this.
    EXPECT_NE(html.find(html_escaped(hostile_name)), std::string::npos);
    EXPECT_NE(html.find(html_escaped(hostile_title)), std::string::npos);
    EXPECT_EQ(count_of(html, "<script"), 1u) << "the gallery's own script only";

    const std::vector<Card> cards = cards_of(html);
    const std::map<std::string, std::string> sections = sections_of(html);
    // The expected order of the cards: FILE_ID.DIZ, then the NFO files, then the rest by name.
    // TUNE.MOD and SETUP.EXE are missing on purpose, as they get no card.
    const std::vector<std::string> names = {"FILE_ID.DIZ", "B.NFO",    "pack.nfo",   hostile_name, long_name,
                                            "Alpha.ANS",   "cafe.ans", "picture.xb", "zeta.ans"};
    // Has to stop the function on a mismatch, because the loop below uses one index for both
    // lists.
    ASSERT_EQ(cards.size(), names.size());
    EXPECT_EQ(sections.size(), names.size());
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const Card& c = cards[i];
        const std::string name = percent_decoded(c.fragment);
        EXPECT_EQ(name, names[i]) << "card " << i;
        // The fragment stands inside a quoted attribute, so characters that could end the
        // attribute or open a tag must be percent-escaped in it.
        EXPECT_EQ(c.fragment.find_first_of("<>\"' "), std::string::npos) << c.fragment;
        // #NAME reaches the piece's section: its id is the name, escaped.
        const auto section = sections.find(html_escaped(name));
        // The iterator is used right after this, so a missing section must end the function here.
        ASSERT_NE(section, sections.end()) << name;
        EXPECT_NE(section->second.find("<h2>" + html_escaped(name) + "</h2>"), std::string::npos);

        // The thumbnail is as large as the card says, so nothing moves when it loads.
        ASSERT_FALSE(c.thumb.empty()) << name;
        const Png_size thumb = png_size(out / c.thumb);
        EXPECT_EQ(thumb.width, c.width) << name;
        EXPECT_EQ(thumb.height, c.height) << name;
        // A thumbnail fits a box of 180 by 100; the full picture below has no such limit.
        EXPECT_LE(thumb.width, 180);
        EXPECT_LE(thumb.height, 100);

        std::smatch m;
        const std::regex picture(
            "<img src=\"(pieces/[0-9]+\\.png)\" loading=\"lazy\" width=\"([0-9]+)\" height=\"([0-9]+)\"");
        ASSERT_TRUE(std::regex_search(section->second, m, picture)) << name;
        const Png_size full = png_size(out / std::string(m[1]));
        EXPECT_EQ(full.width, std::stoi(m[2])) << name;
        EXPECT_EQ(full.height, std::stoi(m[3])) << name;

        // The raw file to download, byte for byte.
        const std::regex download("<a href=\"(files/[0-9]+/)([^\"]*)\" download=\"([^\"]*)\"");
        ASSERT_TRUE(std::regex_search(section->second, m, download)) << name;
        EXPECT_EQ(std::string(m[3]), html_escaped(name));
        // Looks the piece up under its plain name in the pack the test wrote, so the bytes are
        // compared with the source and not with another output of the command.
        const auto file =
            std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == name; });
        ASSERT_NE(file, files.end());
        const std::vector<uint8_t> bytes = read_bytes(out / (std::string(m[1]) + percent_decoded(m[2])));
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), file->second) << name;

        // Previous and next.
        if (i > 0) {
            // Uses the neighbour's fragment exactly as its card has it, so cards and sections must
            // escape a name alike. The first piece has no previous one to check, the last no next.
            EXPECT_NE(section->second.find("href=\"#" + cards[i - 1].fragment + "\""), std::string::npos);
        }
        if (i + 1 < cards.size()) {
            EXPECT_NE(section->second.find("href=\"#" + cards[i + 1].fragment + "\""), std::string::npos);
        }
    }
    // The credits and comments of the piece with a record.
    const std::string& alpha = sections.at("Alpha.ANS");
    for (const std::string& part :
         {std::string("<dd>Artist</dd>"), std::string("<dd>Group of 96</dd>"),
          std::string("<dd>1996-07-04</dd>"), std::string("second &amp; &lt;last&gt;"),
          std::string("80 \u00d7 2 cells")})
        EXPECT_NE(alpha.find(part), std::string::npos) << part;
    EXPECT_NE(sections.at("zeta.ans").find("<dt>Blinks</dt><dd>yes</dd>"), std::string::npos);
    EXPECT_NE(sections.at("cafe.ans").find("<dd>Caf\u00e9</dd>"), std::string::npos);
    // FILE_ID.DIZ is read first, as text.
    EXPECT_NE(html.find("<pre class=\"diz\">A small pack\nof art &amp; &lt;tests&gt;</pre>"),
              std::string::npos);
    // Compares positions in the page: the description has to stand before the first card.
    EXPECT_LT(html.find("class=\"diz\""), html.find("class=\"card\""));
    // The module and the program apart.
    EXPECT_NE(html.find("download=\"TUNE.MOD\""), std::string::npos);
    // The program is only named in a list, while the module above has a download.
    EXPECT_NE(html.find("<li>SETUP.EXE</li>"), std::string::npos);
}

}  // namespace

// Runs the same checks on both forms of the pack, each in a fresh scratch folder, so neither run
// can lean on what the other left.
TEST(SiteE2e, FolderAndZipGiveAGalleryOfEveryPieceByItsEscapedName)
{
    for (const bool zip : {false, true}) {
        SCOPED_TRACE(zip ? "ZIP" : "folder");
        Scratch s("site");
        const Pack_files files = sample_pack();
        fs::path pack = s.root / "pack";
        if (zip) {
            pack = s.root / "PACK.ZIP";
            write_bytes(pack, pack_zip(files, "PACK/"));
        } else {
            write_pack_folder(pack, files);
        }
        const fs::path out = s.root / "out";
        // Taken after the pack is written and before the command runs, so the later comparison
        // covers the pack itself as well as new files beside DIR.
        const auto before = tree(s.root, out);
        const Run_result r = site({pack.string(), "-o", out.string(), "--no-page"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        expect_sample_site(out, files);
        EXPECT_FALSE(fs::exists(out / "play"));
        EXPECT_EQ(read_text(out / "index.html").find("play/"), std::string::npos);
        // Nothing outside DIR, and nothing left there but the site.
        EXPECT_EQ(tree(s.root, out), before);
        // rfind with position 0 looks only at the start of the name, so npos means that the name
        // does not begin with .tmp-.
        for (const auto& e : fs::recursive_directory_iterator(out))
            EXPECT_EQ(e.path().filename().string().rfind(".tmp-", 0), std::string::npos) << e.path();
    }
}

// Goes from nine pieces to two, so files 0003 to 0009 have nothing to replace them and must be
// removed, while files the user put into DIR stay.
TEST(SiteE2e, TheSecondRunReplacesOnlyWhatTheFirstWrote)
{
    Scratch s("site");
    const fs::path big = s.root / "big", small = s.root / "small", out = s.root / "out";
    write_pack_folder(big, sample_pack());
    write_pack_folder(small, {{"ONE.ANS", "one\r\n"}, {"TWO.ANS", "two\r\n"}});
    ASSERT_EQ(site({big.string(), "-o", out.string(), "--no-page"}).exit_code, 0);
    // Makes sure the ninth picture was there under this name; without it, its absence after the
    // second run would prove nothing.
    ASSERT_TRUE(fs::exists(out / "pieces" / "0009.png"));
    write_text(out / "notes.txt", "mine");
    // Lies among the generated pictures, so emptying the whole folder instead of removing the
    // site's own files would lose it.
    write_text(out / "pieces" / "mine.png", "mine too");

    const Run_result r = site({small.string(), "-o", out.string(), "--no-page"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string html = read_text(out / "index.html");
    EXPECT_EQ(cards_of(html).size(), 2u);
    EXPECT_FALSE(fs::exists(out / "pieces" / "0009.png")) << "the first run's pieces are gone";
    EXPECT_FALSE(fs::exists(out / "files" / "0009"));
    EXPECT_EQ(read_text(out / "notes.txt"), "mine");
    EXPECT_EQ(read_text(out / "pieces" / "mine.png"), "mine too");
    EXPECT_TRUE(fs::exists(out / "pieces" / "0002.png"));
}

// Two refusals, both with exit code 1, told apart by the message: a folder no earlier run made,
// and a site of its own with a link inside.
TEST(SiteE2e, AFolderNotItsOwnOrALinkOutOfItIsNeverWrittenThrough)
{
    Scratch s("site");
    const fs::path pack = s.root / "pack";
    write_pack_folder(pack, {{"ONE.ANS", "one\r\n"}});

    // Someone's site: refused, kept as it was.
    const fs::path theirs = s.root / "theirs";
    fs::create_directories(theirs);
    write_text(theirs / "index.html", "their page");
    Run_result r = site({pack.string(), "-o", theirs.string(), "--no-page"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("no earlier run"), std::string::npos) << r.err;
    EXPECT_EQ(read_text(theirs / "index.html"), "their page");
    EXPECT_FALSE(fs::exists(theirs / "pieces"));

    // An earlier site whose pieces/ became a link out of DIR: the files
    // behind the link are neither removed nor replaced.
    const fs::path out = s.root / "out", outside = s.root / "outside";
    // This run must succeed, or the next one would be refused for the first reason and the link
    // would never be tested.
    ASSERT_EQ(site({pack.string(), "-o", out.string(), "--no-page"}).exit_code, 0);
    fs::remove_all(out / "pieces");
    fs::create_directories(outside);
    // Has the very name a pack of one piece writes, so both removing and writing through the link
    // would change this file.
    write_text(outside / "0001.png", "not the site's");
    fs::create_directory_symlink(outside, out / "pieces");
    r = site({pack.string(), "-o", out.string(), "--no-page"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("link"), std::string::npos) << r.err;
    EXPECT_EQ(read_text(outside / "0001.png"), "not the site's");
    EXPECT_EQ(fs::directory_iterator(outside)->path().filename(), "0001.png");
    // One entry in all: nothing was added beside the file either.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

// Covers the page given with --page, then the command looking for one itself and finding none.
TEST(SiteE2e, ThePageIsCopiedInWhenThereAndSaidMissingWhenNot)
{
    Scratch s("site");
    const fs::path pack = s.root / "pack";
    write_pack_folder(pack, {{"ONE.ANS", "one\r\n"},
                             {"TUNE.MOD", std::string(1084, '\0') + "M.K."},
                             {"odd#name.ans", "x"},
                             {"a{b}.ans", "braces"},
                             {"picture.xb", xbin_file(2, 2, 'X', 7)},
                             {"a long name.ans", "long"}});
    const fs::path page = s.root / "page";
    fs::create_directories(page / "dos");
    write_text(page / "index.html", "the page");
    write_text(page / "pack.wasm", "module");
    write_text(page / "page.js", "script");
    // A file of the page's own dos folder, which the pack's files take the place of; the rest of
    // the page is copied unchanged.
    write_text(page / "dos" / "DEMO.ANS", "the demo's own art");

    const fs::path out = s.root / "out";
    Run_result r = site({pack.string(), "-o", out.string(), "--page", page.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const char* f : {"index.html", "pack.wasm", "page.js"})
        EXPECT_EQ(read_text(out / "play" / f), read_text(page / f)) << f;
    EXPECT_FALSE(fs::exists(out / "play" / "dos" / "DEMO.ANS")) << "the pack's files, not the demo's";
    EXPECT_EQ(read_text(out / "play" / "dos" / "ONE.ANS"), "one\r\n");
    EXPECT_TRUE(fs::exists(out / "play" / "dos" / "TUNE.MOD"));
    // The list the page gets is sorted without regard to case: by byte values ONE.ANS would come
    // before a long name.ans. The name with # is left out, and the message checked next counts it.
    EXPECT_EQ(read_text(out / "play" / "dos" / "files.json"),
              "[\"a long name.ans\",\"a{b}.ans\",\"ONE.ANS\",\"picture.xb\",\"TUNE.MOD\"]\n");
    EXPECT_NE(r.err.find("1 files with '#'"), std::string::npos) << r.err;
    const std::string html = read_text(out / "index.html");
    EXPECT_NE(html.find("<a href=\"play/index.html\">"), std::string::npos);
    // Each piece the viewer can show has a link that has the viewer in the
    // page show it: the pattern set to its DOS name (a name that fits 8.3
    // as it is, matched case-blind), braces doubled.
    const std::map<std::string, std::string> sections = sections_of(html);
    const struct {
        const char* name;
        const char* keys;  // URL-escaped; null: no link
    } plays[] = {
        {"ONE.ANS", "5%7BEnter%7D6ONE.ANS%7BEnter%7D5%7BEnter%7D"},
        {"a long name.ans", "5%7BEnter%7D6ALONGN~1.ANS%7BEnter%7D5%7BEnter%7D"},
        {"a{b}.ans", "5%7BEnter%7D6a%7B%7Bb%7D%7D.ans%7BEnter%7D5%7BEnter%7D"},
        {"odd#name.ans", nullptr},  // not in the page's folder
        {"picture.xb", nullptr},    // the viewer plays ANSI and text only
    };
    for (const auto& p : plays) {
        // at() below would throw for a missing section. The plain names serve as keys here because
        // none of them holds a character that HTML escapes.
        ASSERT_EQ(sections.count(p.name), 1u) << p.name;
        const std::string& section = sections.at(p.name);
        if (!p.keys) {
            EXPECT_EQ(section.find("Play it in the page"), std::string::npos) << p.name;
            continue;
        }
        EXPECT_NE(section.find("<a href=\"play/index.html?PC_KEYS=" + std::string(p.keys) +
                               "\">Play it in the page"),
                  std::string::npos)
            << p.name << ": " << section;
    }

    // A copy of the command where no page lies beside it: one line, no link.
    const fs::path bin = s.root / "bin";
    fs::create_directories(bin);
    // Only the command is copied, so its new folder holds no page. Neither --page nor --no-page is
    // given in the run below, which leaves the search to the command.
    fs::copy_file(vorteq, bin / "vorteq");
    const fs::path bare = s.root / "bare";
    r = run_program((bin / "vorteq").string(), {"site", pack.string(), "-o", bare.string()}, {});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(count_of(r.err, "the page is not built"), 1u) << r.err;
    EXPECT_FALSE(fs::exists(bare / "play"));
    EXPECT_EQ(read_text(bare / "index.html").find("play/"), std::string::npos);
}

// Three members go in, one card comes out, and each of the other two is reported as left out.
TEST(SiteE2e, WhatIsLeftOutIsSaidWithoutControlBytes)
{
    Scratch s("site");
    // A pack whose own name clears the screen and retitles the terminal,
    // holding a member under such a folder and one climbing out.
    const fs::path pack = s.root / "PACK\x1b[2J\x1b]0;owned\x07.ZIP";
    write_bytes(pack, pack_zip({{"ART.ANS", "art\r\n"}, {"\x1b[2J/ART.ANS", "other"}, {"../UP.ANS", "up"}}));
    const Run_result r = site({pack.string(), "-o", (s.root / "out").string(), "--no-page"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
    // The doubled backslashes make this search for the visible text \x1b and \x07, the form in
    // which the message shows control bytes.
    EXPECT_NE(r.err.find("PACK\\x1b[2J\\x1b]0;owned\\x07.ZIP: ../UP.ANS: a name outside"), std::string::npos)
        << r.err;
    EXPECT_EQ(count_of(r.err, "left out"), 2u) << r.err;
    const std::string html = read_text(s.root / "out" / "index.html");
    EXPECT_EQ(cards_of(html).size(), 1u);
    EXPECT_EQ(html.find('\x1b'), std::string::npos)
        << "the title, the pack's name, has its control bytes as blanks";
}

// Exit code 2 stands for a wrong command line, 1 for a pack that cannot be used. The packs in the
// first group do not exist either, so a code of 2 also shows that the command line is judged
// first.
TEST(SiteE2e, WrongCommandLinesAndUnreadablePacks)
{
    Scratch s("site");
    write_text(s.root / "BROKEN.ZIP", "no archive");
    const struct {
        std::vector<std::string> args;
        int code;
        const char* said;
    } cases[] = {
        {{(s.root / "x").string()}, 2, "-o DIR"},
        {{"-o", (s.root / "o").string()}, 2, "-o DIR"},
        {{(s.root / "x").string(), "-o", (s.root / "o").string(), "--bogus"}, 2, "unknown option"},
        {{(s.root / "a").string(), (s.root / "b").string(), "-o", (s.root / "o").string()}, 2, "one pack"},
        {{(s.root / "missing").string(), "-o", (s.root / "o").string()}, 1, "cannot read"},
        {{(s.root / "BROKEN.ZIP").string(), "-o", (s.root / "o").string()}, 1, "not a ZIP"},
    };
    for (const auto& t : cases) {
        const Run_result r = site(t.args);
        EXPECT_EQ(r.exit_code, t.code) << t.args[0];
        EXPECT_NE(r.err.find(t.said), std::string::npos) << r.err;
        // The cases share one scratch folder, so an output folder made by one of them would fail
        // the later ones too.
        EXPECT_FALSE(fs::exists(s.root / "o")) << "nothing written for a refused run";
    }
}
