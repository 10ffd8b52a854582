// The archive tool: every method through the reader (fixtures packed by the
// test encoders, checked against Info-ZIP's unzip where it is installed),
// then the real PKUNZIP.EXE listing, extracting and refusing bad archives.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/dos/alias.h"
#include "platform/dos/names.h"
#include "tests/e2e/e2e_support.h"
#include "tests/unit/zip_fixtures.h"
#include "tools/pkunzip/old_methods.h"
#include "tools/pkunzip/zipfile.h"

namespace fs = std::filesystem;

namespace {

struct Method_case {
    const char* label;
    uint16_t method;
    uint16_t flags;
    bool unzip_reads_it;  // Debian's unzip has no unreduce
};

const Method_case method_cases[] = {
    {"stored", 0, 0, true},
    {"shrunk", 1, 0, true},
    {"reduced1", 2, 0, false},
    {"reduced2", 3, 0, false},
    {"reduced3", 4, 0, false},
    {"reduced4", 5, 0, false},
    {"imploded 4K, two trees", 6, 0, true},
    {"imploded 8K, two trees", 6, 2, true},
    {"imploded 4K, literal tree", 6, 4, true},
    {"imploded 8K, literal tree", 6, 6, true},
    {"deflated", 8, 0, true},
};

Bytes unpacked(const Bytes& zip, std::size_t index = 0)
{
    std::vector<Zip_member> members;
    EXPECT_EQ(read_directory(zip, members), Zip_status::ok);
    Bytes out;
    if (index < members.size()) {
        EXPECT_EQ(unpack_member(zip, members[index], out), Zip_status::ok);
    }
    return out;
}

// What Info-ZIP's unzip makes of member NAME of the archive; false when
// unzip is not installed.
bool unzip_member(const fs::path& zip, const std::string& name, Bytes& out)
{
    const std::string unzip = UNZIP_PROGRAM;
    if (unzip.empty()) return false;
    Run_options options;
    options.folder = zip.parent_path();
    Run_result r = run_program(unzip, {"-p", zip.string(), name}, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    out = Bytes(r.out.begin(), r.out.end());
    return true;
}

class PkunzipRun : public ::testing::Test {
protected:
    Scratch scratch{"pkunzip-test"};
    fs::path dir = scratch.root;

    Run_result tool(const std::vector<std::string>& args)
    {
        Run_options options;
        options.folder = dir;
        return run_program(PKUNZIP_EXE, args, options);
    }
    void put(const std::string& name, const Bytes& bytes) { write_bytes(dir / name, bytes); }
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            names.push_back(fs::relative(e.path(), dir).string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

int line_count(const std::string& s)
{
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

}  // namespace

// Each method, on art with matches, literals, long runs and far repeats.
TEST(PkunzipMethods, EveryMethodUnpacksToTheBytesPacked)
{
    Scratch scratch("pkunzip-methods");
    const Bytes art = noisy_art(120000, 7);
    for (const Method_case& c : method_cases) {
        SCOPED_TRACE(c.label);
        const Bytes zip = make_zip({packed_member("ART.ANS", art, c.method, c.flags)});
        EXPECT_EQ(unpacked(zip), art);
        const fs::path file = scratch.root / "check.zip";
        write_bytes(file, zip);
        Bytes theirs;
        if (c.unzip_reads_it && unzip_member(file, "ART.ANS", theirs)) {
            EXPECT_EQ(theirs, art) << "the test encoder disagrees with unzip";
        }
    }
}

// The fixtures above are only worth something if they reach the decoders'
// paths: say so for each encoder.
TEST(PkunzipMethods, FixturesReachMatchesLiteralsAndControls)
{
    const Bytes art = noisy_art(120000, 7);
    Encoder_stats shrink;
    shrink_encode(art, shrink);
    EXPECT_GT(shrink.literals, 0);
    EXPECT_GT(shrink.matches, 0);
    EXPECT_EQ(shrink.widest_code, 13);
    EXPECT_GT(shrink.clears, 0) << "the table never filled";
    for (int factor = 1; factor <= 4; ++factor) {
        Encoder_stats reduce;
        reduce_encode(art, factor, 32, reduce);
        EXPECT_GT(reduce.matches, 0) << factor;
        EXPECT_GT(reduce.long_matches, 0) << factor;
        EXPECT_GT(reduce.follower_hits, 0) << factor;
        EXPECT_GT(reduce.escapes, 0) << factor;
    }
    for (int flags : {0, 2, 4, 6}) {
        Encoder_stats implode;
        implode_encode(art, flags & 2, flags & 4, implode);
        EXPECT_GT(implode.literals, 0) << flags;
        EXPECT_GT(implode.matches, 0) << flags;
        EXPECT_GT(implode.long_matches, 0) << flags;
        if (flags & 2) {
            EXPECT_GT(implode.far_matches, 0) << flags;
        }
    }
}

// The shrink table fills and is thinned out again and again, so freed codes
// are handed out anew while older entries still point at them.
TEST(PkunzipMethods, ShrinkThinsOutAFullTableAgainAndAgain)
{
    Scratch scratch("pkunzip-shrink");
    const Bytes art = noisy_art(300000, 11);
    Encoder_stats stats;
    Fixture_member m = packed_member("ART.ANS", art, 1);
    m.packed = shrink_encode(art, stats);
    EXPECT_GE(stats.clears, 4);
    EXPECT_EQ(stats.widest_code, 13);
    const Bytes zip = make_zip({m});
    EXPECT_EQ(unpacked(zip), art);
    write_bytes(scratch.root / "clears.zip", zip);
    Bytes theirs;
    if (unzip_member(scratch.root / "clears.zip", "ART.ANS", theirs)) {
        EXPECT_EQ(theirs, art);
    }
}

// Small follower sets send most bytes down the plain-byte path; sets of one
// take an index of one bit.
TEST(PkunzipMethods, ReduceWithSmallFollowerSets)
{
    const Bytes art = sample_art(12000, 3);
    for (int followers : {1, 2, 5}) {
        for (int factor = 1; factor <= 4; ++factor) {
            Encoder_stats stats;
            Fixture_member m = packed_member("ART.ANS", art, static_cast<uint16_t>(factor + 1));
            m.packed = reduce_encode(art, factor, followers, stats);
            EXPECT_EQ(unpacked(make_zip({m})), art) << followers << " followers, factor " << factor;
        }
    }
}

// Empty members, and data that end before the member does.
TEST(PkunzipMethods, EmptyAndShortData)
{
    for (const Method_case& c : method_cases) {
        SCOPED_TRACE(c.label);
        EXPECT_TRUE(unpacked(make_zip({packed_member("EMPTY.ANS", {}, c.method, c.flags)})).empty());
        if (c.method == 0) continue;
        Fixture_member m = packed_member("ART.ANS", sample_art(5000, 5), c.method, c.flags);
        m.packed.resize(m.packed.size() / 2);
        const Bytes zip = make_zip({m});
        std::vector<Zip_member> members;
        ASSERT_EQ(read_directory(zip, members), Zip_status::ok);
        Bytes out;
        EXPECT_EQ(unpack_member(zip, members[0], out), Zip_status::damaged);
        EXPECT_TRUE(out.empty());
    }
}

TEST(PkunzipNames, SafeNamesKeepOnlyTheirLastPart)
{
    const std::pair<const char*, const char*> cases[] = {
        {"ART.ANS", "ART.ANS"},
        {"ART/GREETS.ANS", "GREETS.ANS"},
        {"./A/./B.ANS", "B.ANS"},
        {"../B.ANS", ""},
        {"A/../../B.ANS", ""},
        {"/etc/passwd", ""},
        {"C:/AUTOEXEC.BAT", ""},
        {"C:AUTOEXEC.BAT", ""},
        {"A\x01.ANS", ""},
        {"", ""},
        // The DOS rule: trailing blanks dropped, DEL as '_', no name of blanks only.
        {"e.ans ", "e.ans"},
        {"A\x7f.ANS", "A_.ANS"},
        {" ", ""},
        {"ART/   ", ""},
        {".. ", ""},
        {"A B.ANS", "A B.ANS"},
    };
    for (const auto& [name, safe] : cases) EXPECT_EQ(safe_file_name(name), safe) << name;
}

// The tool's names and the DOS layer's follow one rule: what DOS could not
// name is refused by both, and the name the tool writes is one DOS opens.
TEST(PkunzipNames, TheToolAndTheDosLayerTakeOneRule)
{
    for (const char* odd : {"E.ANS ", "A\x7f.ANS", " ", "   "}) {
        SCOPED_TRACE(odd);
        EXPECT_FALSE(dos_fits_83(odd));
        const std::string written = dos_file_name(odd);
        EXPECT_TRUE(written.empty() || dos_fits_83(written)) << written;
    }
    EXPECT_EQ(dos_file_name("E.ANS "), "E.ANS");
    EXPECT_EQ(dos_file_name("A\x7f.ANS"), "A_.ANS");
    EXPECT_EQ(dos_file_name("   "), "");
    EXPECT_EQ(dos_file_name("A\x1b.ANS"), "");
}

// --- The real program --------------------------------------------------------------

TEST_F(PkunzipRun, ListsMembersMatchingTheSpecsWithATotal)
{
    put("Demo.Zip", make_zip({packed_member("GREETS.ANS", sample_art(3000, 1), 8),
                              packed_member("logo.ans", sample_art(2000, 2), 1),
                              packed_member("README.TXT", as_bytes("hello\r\n"), 0)}));
    Run_result all = tool({"-v", "DEMO.ZIP"});
    EXPECT_EQ(all.exit_code, 0) << all.err;
    EXPECT_NE(all.out.find("Deflated"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("Shrunk"), std::string::npos);
    EXPECT_NE(all.out.find("   3000  Deflated"), std::string::npos);
    EXPECT_NE(all.out.find("03-14-96  23:05"), std::string::npos);
    EXPECT_NE(all.out.find("3 files"), std::string::npos);
    for (const std::string& line : {std::string("README.TXT"), std::string("logo.ans")})
        EXPECT_NE(all.out.find(line), std::string::npos) << line;

    Run_result ans = tool({"-v", "demo", "*.ANS"});  // case-blind, ".ZIP" implied
    EXPECT_EQ(ans.exit_code, 0) << ans.err;
    EXPECT_NE(ans.out.find("logo.ans"), std::string::npos);
    EXPECT_NE(ans.out.find("GREETS.ANS"), std::string::npos);
    EXPECT_EQ(ans.out.find("README.TXT"), std::string::npos);
    EXPECT_NE(ans.out.find("2 files"), std::string::npos);
    // Every line fits the 80-column screen.
    std::size_t from = 0;
    while (from < ans.out.size()) {
        std::size_t end = ans.out.find("\r\n", from);
        EXPECT_LE((end == std::string::npos ? ans.out.size() : end) - from, 79u);
        from = end == std::string::npos ? ans.out.size() : end + 2;
    }
}

TEST_F(PkunzipRun, ExtractsOverwritingIntoTheFolderOrAnother)
{
    const Bytes greets = sample_art(3000, 1), logo = sample_art(9000, 2);
    put("DEMO.ZIP",
        make_zip({packed_member("ART/GREETS.ANS", greets, 6, 6), packed_member("LOGO.ANS", logo, 4)}));
    put("greets.ans", as_bytes("old"));
    Run_result r = tool({"-o", "DEMO.ZIP", "GREETS.ANS"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The file there, in its own case, is replaced; no second one appears.
    EXPECT_EQ(read_bytes(dir / "greets.ans"), greets);
    EXPECT_FALSE(fs::exists(dir / "GREETS.ANS"));
    EXPECT_FALSE(fs::exists(dir / "LOGO.ANS"));

    fs::create_directory(dir / "out");
    Run_result into = tool({"-o", "DEMO.ZIP", "out\\", "*.ANS"});
    EXPECT_EQ(into.exit_code, 0) << into.err;
    EXPECT_EQ(read_bytes(dir / "out" / "GREETS.ANS"), greets);
    EXPECT_EQ(read_bytes(dir / "out" / "LOGO.ANS"), logo);

    // Without -o a file that is there stays.
    put("LOGO.ANS", as_bytes("mine"));
    Run_result keep = tool({"DEMO.ZIP", "LOGO.ANS"});
    EXPECT_NE(keep.exit_code, 0);
    EXPECT_EQ(read_text(dir / "LOGO.ANS"), "mine");
}

// An archive another packer made (extra fields, a folder entry, stored and
// deflated members) reads the same.
TEST_F(PkunzipRun, ReadsAnArchiveInfoZipMade)
{
    const std::string zip = ZIP_PROGRAM;
    if (zip.empty()) GTEST_SKIP() << "zip is not installed";
    const Bytes greets = sample_art(6000, 1), logo = noisy_art(20000, 2);
    fs::create_directory(dir / "src");
    fs::create_directory(dir / "src" / "ART");
    write_bytes(dir / "src" / "ART" / "GREETS.ANS", greets);
    write_bytes(dir / "src" / "LOGO.ANS", logo);
    Run_options options;
    options.folder = dir / "src";
    ASSERT_EQ(run_program(zip, {"-q", "-r", "../deflated.zip", "ART", "LOGO.ANS"}, options).exit_code, 0);
    ASSERT_EQ(run_program(zip, {"-q", "-0", "-r", "../stored.zip", "ART", "LOGO.ANS"}, options).exit_code, 0);
    fs::remove_all(dir / "src");
    for (const char* archive : {"DEFLATED.ZIP", "STORED.ZIP"}) {
        SCOPED_TRACE(archive);
        fs::create_directory(dir / "out");
        Run_result r = tool({"-o", archive, "out/"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(read_bytes(dir / "out" / "GREETS.ANS"), greets);
        EXPECT_EQ(read_bytes(dir / "out" / "LOGO.ANS"), logo);
        Run_result listing = tool({"-v", archive});
        EXPECT_NE(listing.out.find(std::string(archive) == "STORED.ZIP" ? "Stored" : "Deflated"),
                  std::string::npos);
        EXPECT_NE(listing.out.find("3 files"), std::string::npos) << listing.out;  // the folder entry too
        fs::remove_all(dir / "out");
    }
}

// Each bad archive or member: one line of error, a non-zero exit, and no
// file that was not there before (nor one outside the folder).
TEST_F(PkunzipRun, BadArchivesAndMembersAreRefusedWithOneLine)
{
    const Bytes art = sample_art(4000, 9);
    Bytes truncated = make_zip({packed_member("A.ANS", art, 8)});
    truncated.resize(truncated.size() * 2 / 3);
    Fixture_member bad_crc = packed_member("A.ANS", art, 8);
    bad_crc.wrong_crc = true;
    Fixture_member link = packed_member("A.ANS", as_bytes("/etc/passwd"), 0);
    link.made_by = 3 << 8 | 20;
    link.external_attributes = 0120777u << 16;
    Fixture_member odd = packed_member("A.ANS", art, 0);
    odd.method = 7;
    Fixture_member locked = packed_member("A.ANS", art, 0);
    locked.flags = 1;

    struct Case {
        const char* label;
        Bytes archive;
        std::vector<std::string> members;
        std::string message;
    };
    const Case cases[] = {
        {"not a zip", as_bytes("\x1b[0mJust some art, no archive\r\n"), {"A.ANS"}, "Not a ZIP archive"},
        {"empty file", {}, {"A.ANS"}, "Not a ZIP archive"},
        {"truncated", truncated, {"A.ANS"}, "truncated"},
        {"bad crc", make_zip({bad_crc}), {"A.ANS"}, "Bad CRC"},
        {"member not found",
         make_zip({packed_member("A.ANS", art, 8)}),
         {"B.ANS"},
         "No member matches B.ANS"},
        {"unsupported method", make_zip({odd}), {"A.ANS"}, "Method 7 not supported"},
        {"encrypted", make_zip({locked}), {"A.ANS"}, "Member is encrypted"},
        {"climbs out", make_zip({packed_member("../../A.ANS", art, 0)}), {"A.ANS"}, "Unsafe name"},
        {"absolute", make_zip({packed_member("/tmp/A.ANS", art, 0)}), {"A.ANS"}, "Unsafe name"},
        {"drive letter", make_zip({packed_member("C:\\A.ANS", art, 0)}), {"A.ANS"}, "Unsafe name"},
        {"link", make_zip({link}), {"A.ANS"}, "Not a regular file"},
    };
    fs::create_directory(dir / "in");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(dir / "in");
        fs::create_directory(dir / "in");
        write_bytes(dir / "in" / "X.ZIP", c.archive);
        std::vector<std::string> args{"-o", "X.ZIP"};
        args.insert(args.end(), c.members.begin(), c.members.end());
        Run_options options;
        options.folder = dir / "in";
        Run_result r = run_program(PKUNZIP_EXE, args, options);
        EXPECT_NE(r.exit_code, 0);
        EXPECT_EQ(line_count(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        std::vector<std::string> left;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            left.push_back(fs::relative(e.path(), dir).string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"in", "in/X.ZIP"}));
    }
}

// A damaged member leaves the file of that name as it was.
TEST_F(PkunzipRun, BadCrcKeepsTheFileThereWhole)
{
    Fixture_member m = packed_member("GREETS.ANS", sample_art(4000, 4), 1);
    m.wrong_crc = true;
    put("X.ZIP", make_zip({m}));
    put("GREETS.ANS", as_bytes("my own greets"));
    Run_result r = tool({"-o", "X.ZIP", "GREETS.ANS"});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_EQ(read_text(dir / "GREETS.ANS"), "my own greets");
    EXPECT_EQ(files(), (std::vector<std::string>{"GREETS.ANS", "X.ZIP"}));
}

// Members many blocks long (past the reader's and the writer's buffers,
// with back references across them): each method reaches its file whole,
// and a wrong CRC or data cut short at the end leave the old file as it
// was and no part file, however much was written before the fault showed.
TEST_F(PkunzipRun, LargeMembersOfEveryMethodStreamToTheirFilesOrLeaveNone)
{
    const Bytes art = noisy_art(700000, 13);
    for (const Method_case& c : method_cases) {
        SCOPED_TRACE(c.label);
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        Fixture_member good = packed_member("ART.ANS", art, c.method, c.flags);
        Fixture_member bad_crc = good;
        bad_crc.wrong_crc = true;
        Fixture_member cut = good;
        cut.packed.resize(cut.packed.size() - 64);  // the size stays what it was

        put("GOOD.ZIP", make_zip({good}));
        Run_result r = tool({"-o", "GOOD.ZIP"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(read_bytes(dir / "ART.ANS"), art);

        const std::pair<const char*, Fixture_member> faults[] = {{"Bad CRC", bad_crc}, {"damaged", cut}};
        for (const auto& [message, member] : faults) {
            SCOPED_TRACE(message);
            put("ART.ANS", as_bytes("my own art"));
            put("BAD.ZIP", make_zip({member}));
            r = tool({"-o", "BAD.ZIP"});
            EXPECT_EQ(r.exit_code, 4) << r.err;
            EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
            EXPECT_EQ(read_text(dir / "ART.ANS"), "my own art");
            EXPECT_EQ(files(), (std::vector<std::string>{"ART.ANS", "BAD.ZIP", "GOOD.ZIP"}));
        }
    }
}

// A member to a name the folder lacks is written under that name as it is
// decoded; one whose fault shows only after blocks of it were written (a
// wrong CRC, data cut short) leaves no file of that name, nor any other,
// and the members after it are extracted.
TEST_F(PkunzipRun, DamagedMembersToFreshNamesLeaveNoFile)
{
    const Bytes art = noisy_art(700000, 17);
    for (const Method_case& c : {method_cases[0], method_cases[1], method_cases[10]}) {
        SCOPED_TRACE(c.label);
        Fixture_member bad_crc = packed_member("ART.ANS", art, c.method, c.flags);
        bad_crc.wrong_crc = true;
        Fixture_member cut = packed_member("ART.ANS", art, c.method, c.flags);
        cut.packed.resize(cut.packed.size() - 64);
        const std::pair<const char*, Fixture_member> faults[] = {{"Bad CRC", bad_crc}, {"damaged", cut}};
        for (const auto& [message, member] : faults) {
            SCOPED_TRACE(message);
            for (const fs::directory_entry& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
            put("BAD.ZIP", make_zip({member, packed_member("LOGO.ANS", as_bytes("logo"), 0)}));
            for (const char* overwrite : {"-o", ""}) {
                Run_result r = tool(*overwrite ? std::vector<std::string>{overwrite, "BAD.ZIP"}
                                               : std::vector<std::string>{"BAD.ZIP"});
                EXPECT_EQ(r.exit_code, 4) << r.err;
                EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
                EXPECT_EQ(files(), (std::vector<std::string>{"BAD.ZIP", "LOGO.ANS"}));
                fs::remove(dir / "LOGO.ANS");
            }
        }
    }
}

// A link in the folder under the member's name is neither followed nor replaced.
TEST_F(PkunzipRun, ALinkUnderTheMembersNameIsLeftAlone)
{
    put("victim.txt", as_bytes("precious"));
    fs::create_symlink("victim.txt", dir / "A.ANS");
    put("X.ZIP", make_zip({packed_member("A.ANS", as_bytes("overwrite"), 0)}));
    Run_result r = tool({"-o", "X.ZIP", "A.ANS"});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_EQ(line_count(r.err), 1) << r.err;
    EXPECT_EQ(read_text(dir / "victim.txt"), "precious");
    EXPECT_TRUE(fs::is_symlink(dir / "A.ANS"));
}

// A link or a file that appears under a member's name after the tool has
// read its folder is met as one there from the start: the link is never
// written through nor replaced, the file is kept, or under -o replaced
// whole. The shell stops the tool once it is writing, plants both, and
// lets it go on.
TEST_F(PkunzipRun, NamesTakenAfterTheFolderWasReadAreNeverWrittenThrough)
{
    std::vector<Fixture_member> members;
    for (int i = 0; i < 60000; ++i)
        members.push_back(packed_member("F" + std::to_string(i) + ".ANS", as_bytes("x"), 0));
    members.push_back(packed_member("LINK.ANS", as_bytes("through the link"), 0));
    members.push_back(packed_member("LATE.ANS", as_bytes("member"), 8));
    put("X.ZIP", make_zip(members));
    const std::string script =
        std::string(PKUNZIP_EXE) +
        " $0 X.ZIP out/ >/dev/null & tool=$!\n"
        "i=0; until [ -e out/F0.ANS ] || [ $i -ge 4000 ]; do sleep 0.005; i=$((i+1)); done\n"
        "kill -STOP $tool\n"
        "[ -e out/F0.ANS ] && [ ! -e out/F59999.ANS ] && echo stopped in time\n"
        "ln -s ../victim.txt out/LINK.ANS; printf appeared >out/LATE.ANS\n"
        "kill -CONT $tool; wait $tool; echo exit $?\n";
    struct Case {
        const char* switches;
        std::string late;  // what LATE.ANS holds after the run
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"-o", "member", {"Not a regular file, not replaced: out/LINK.ANS"}},
        {"",
         "appeared",
         {"Not a regular file, not replaced: out/LINK.ANS",
          "File exists, kept (use -o to replace): out/LATE.ANS"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.switches ? "-o" : "without -o");
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
        put("victim.txt", as_bytes("precious"));
        Run_options options;
        options.folder = dir;
        Run_result r = run_program("/bin/sh", {"-c", script, c.switches}, options);
        ASSERT_NE(r.out.find("stopped in time"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("exit 1"), std::string::npos) << r.out << r.err;
        EXPECT_EQ(line_count(r.err), static_cast<int>(c.messages.size())) << r.err;
        for (const std::string& m : c.messages) EXPECT_NE(r.err.find(m), std::string::npos) << r.err;
        EXPECT_EQ(read_text(dir / "victim.txt"), "precious");
        EXPECT_TRUE(fs::is_symlink(dir / "out" / "LINK.ANS"));
        EXPECT_EQ(fs::read_symlink(dir / "out" / "LINK.ANS"), "../victim.txt");
        EXPECT_EQ(read_text(dir / "out" / "LATE.ANS"), c.late);
        EXPECT_EQ(read_text(dir / "out" / "F59999.ANS"), "x");
        std::size_t count = 0;
        for (const auto& e : fs::directory_iterator(dir / "out")) {
            EXPECT_NE(e.path().filename().string()[0], '.') << "a private file left: " << e.path();
            ++count;
        }
        EXPECT_EQ(count, members.size());
    }
}

// Replacing files one after another under -o, each old file left by a
// swap may become the next member's file: never one that another name
// shares (its other name keeps the old bytes), nor one of another mode or
// with extended attributes, and a member shorter or longer than the old
// file it is written into takes exactly its own size.
TEST_F(PkunzipRun, FilesReplacedOneAfterAnotherAreEachAFileOfTheirOwn)
{
    const mode_t mask = umask(022);
    struct Case {
        const char* name;
        std::string old_bytes, member;
    };
    const Case cases[] = {
        {"PLAIN.ANS", "plain old", "first"},
        {"LINKED.ANS", "shared old", "second"},  // another name holds it too
        {"PRIVATE.ANS", "mode 0600", "third"},
        {"NOTED.ANS", "with an attribute", "fourth"},
        {"LONG.ANS", std::string(100000, 'l'), "fifth, shorter than the old file"},
        {"SHORT.ANS", "s", std::string(70000, 'm')},
        {"EMPTIED.ANS", "old bytes", ""},
        {"LAST.ANS", "last old", "last"},
    };
    std::vector<Fixture_member> members;
    for (const Case& c : cases) {
        put(c.name, as_bytes(c.old_bytes));
        members.push_back(packed_member(c.name, as_bytes(c.member), 8));
    }
    put("X.ZIP", make_zip(members));
    fs::create_hard_link(dir / "LINKED.ANS", dir / "other.txt");
    fs::permissions(dir / "PRIVATE.ANS", fs::perms::owner_read | fs::perms::owner_write);
    const bool noted = setxattr((dir / "NOTED.ANS").c_str(), "user.note", "kept", 4, 0) == 0;
    Run_result r = tool({"-o", "X.ZIP"});
    umask(mask);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_text(dir / c.name), c.member);
        struct stat st;
        ASSERT_EQ(lstat((dir / c.name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(listxattr((dir / c.name).c_str(), nullptr, 0), 0);
    }
    EXPECT_EQ(read_text(dir / "other.txt"), "shared old");
    if (noted) {
        char value[8] = {};
        EXPECT_EQ(getxattr((dir / "NOTED.ANS").c_str(), "user.note", value, sizeof value), -1);
    }
    std::vector<std::string> expected{"X.ZIP", "other.txt"};
    for (const Case& c : cases) expected.push_back(c.name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files(), expected);
}

// A file the tool makes has a new file's mode (0666 less the umask),
// whether the name was free or held a file of another mode it replaced.
TEST_F(PkunzipRun, ExtractedFilesHaveANewFilesMode)
{
    const mode_t mask = umask(022);
    put("X.ZIP", make_zip({packed_member("NEW.ANS", as_bytes("new"), 0),
                           packed_member("OLD.ANS", as_bytes("replaced"), 8)}));
    put("OLD.ANS", as_bytes("old"));
    fs::permissions(dir / "OLD.ANS", fs::perms::owner_read | fs::perms::owner_write);
    Run_result r = tool({"-o", "X.ZIP"});
    umask(mask);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_text(dir / "OLD.ANS"), "replaced");
    for (const char* name : {"NEW.ANS", "OLD.ANS"}) {
        struct stat st;
        ASSERT_EQ(lstat((dir / name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 07777, 0644u) << name;
    }
}

TEST_F(PkunzipRun, AMissingArchiveOrAWrongCallSaysSo)
{
    Run_result missing = tool({"-v", "NONE.ZIP"});
    EXPECT_NE(missing.exit_code, 0);
    EXPECT_NE(missing.err.find("Archive not found: NONE.ZIP"), std::string::npos) << missing.err;
    Run_result usage = tool({"-x"});
    EXPECT_NE(usage.exit_code, 0);
    EXPECT_NE(usage.err.find("Usage"), std::string::npos);
}

// Names DOS would not hold are never written as they are: a trailing blank
// is dropped, DEL becomes '_', a name of blanks only is skipped with a line.
TEST_F(PkunzipRun, NamesDosRefusesAreMappedOrSkipped)
{
    put("X.ZIP",
        make_zip({packed_member("e.ans ", as_bytes("one"), 0), packed_member("b\x7f.ans", as_bytes("two"), 0),
                  packed_member(" ", as_bytes("3"), 0)}));
    Run_result r = tool({"-o", "X.ZIP"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(line_count(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("Unsafe name"), std::string::npos) << r.err;
    EXPECT_EQ(files(), (std::vector<std::string>{"X.ZIP", "b_.ans", "e.ans"}));
    EXPECT_EQ(read_text(dir / "e.ans"), "one");
}

// -o replaces files, but never a read-only one (DOS said "access denied")
// nor the archive being read; each is a line and exit 1, the rest goes on.
TEST_F(PkunzipRun, OverwritingKeepsReadOnlyFilesAndTheArchiveItself)
{
    const Bytes zip =
        make_zip({packed_member("RO.ANS", as_bytes("member"), 0), packed_member("t.zip", as_bytes("junk"), 0),
                  packed_member("OK.ANS", as_bytes("fine"), 0)});
    put("T.ZIP", zip);
    put("RO.ANS", as_bytes("mine"));
    fs::permissions(dir / "RO.ANS", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    Run_result r = tool({"-o", "T.ZIP"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(line_count(r.err), 2) << r.err;
    EXPECT_NE(r.err.find("Access denied"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("archive being read"), std::string::npos) << r.err;
    EXPECT_EQ(read_text(dir / "RO.ANS"), "mine");
    EXPECT_EQ(fs::status(dir / "RO.ANS").permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(read_bytes(dir / "T.ZIP"), zip);
    EXPECT_EQ(read_text(dir / "OK.ANS"), "fine");
    EXPECT_EQ(files(), (std::vector<std::string>{"OK.ANS", "RO.ANS", "T.ZIP"}));
}

// Two members one name to DOS: under -o the later replaces the earlier, as
// DOS did, with a line saying so; without -o the earlier stays, with a line.
TEST_F(PkunzipRun, MembersOfOneDosNameReplaceEachOtherWithALine)
{
    put("X.ZIP", make_zip({packed_member("a.ans", as_bytes("first"), 0),
                           packed_member("DIR/A.ANS", as_bytes("second"), 8)}));
    Run_result r = tool({"-o", "X.ZIP"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("same name"), std::string::npos) << r.out;
    EXPECT_EQ(files(), (std::vector<std::string>{"X.ZIP", "a.ans"}));
    EXPECT_EQ(read_text(dir / "a.ans"), "second");

    fs::remove(dir / "a.ans");
    Run_result keep = tool({"X.ZIP"});
    EXPECT_EQ(keep.exit_code, 1);
    EXPECT_EQ(line_count(keep.err), 1) << keep.err;
    EXPECT_EQ(read_text(dir / "a.ans"), "first");
}

namespace {
// The archive with the central directory's field at `field` (bytes from the
// header's start) of every member set to `value`.
Bytes with_central_field(Bytes zip, std::size_t field, uint32_t value)
{
    for (std::size_t at = 0; at + 46 <= zip.size(); ++at)
        if (zip[at] == 'P' && zip[at + 1] == 'K' && zip[at + 2] == 1 && zip[at + 3] == 2)
            for (int k = 0; k < 4; ++k) zip[at + field + k] = static_cast<uint8_t>(value >> (8 * k));
    return zip;
}

// The tool's standard output and error both on a terminal of their own.
std::string on_terminal(const fs::path& folder, const std::vector<std::string>& args)
{
    std::vector<std::string> words{PKUNZIP_EXE};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (chdir(folder.c_str()) == 0) execv(argv[0], argv.data());
        _exit(127);
    }
    std::string seen;
    char buf[4096];
    for (ssize_t n; pid > 0 && (n = read(master, buf, sizeof buf)) > 0;)
        seen.append(buf, static_cast<std::size_t>(n));
    if (master >= 0) close(master);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    return seen;
}
}  // namespace

// Each kind of refusal says what it is; names print whole, and on a host
// terminal their control bytes show escaped instead of acting.
TEST_F(PkunzipRun, EachRefusalHasItsOwnWords)
{
    Fixture_member locked = packed_member("A.ANS", as_bytes("x"), 0);
    locked.flags = 1;
    const Bytes zip64 =
        with_central_field(make_zip({packed_member("A.ANS", as_bytes("x"), 8)}), 24, 0xFFFFFFFF);
    struct Case {
        const char* label;
        Bytes archive;
        int exit_code;
        std::string message;
    };
    const Case cases[] = {
        {"encrypted", make_zip({locked}), 5, "Member is encrypted"},
        {"zip64 sizes", zip64, 5, "Zip64 sizes not supported"},
        {"long name", make_zip({packed_member(std::string(300, 'n'), as_bytes("x"), 0)}), 1, "Name too long"},
        {"NUL in the name", make_zip({packed_member(std::string("A\0B", 3), as_bytes("x"), 0)}), 1,
         std::string("Unsafe name, skipped: A\\x00B")},
        {"empty name", make_zip({packed_member("", as_bytes("x"), 0)}), 1, "Unsafe name, skipped: \"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        put("X.ZIP", c.archive);
        Run_result r = tool({"-o", "X.ZIP"});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(line_count(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(files(), (std::vector<std::string>{"X.ZIP"}));
    }

    // A FIFO as the archive is no file, by a path or by its DOS name, and
    // nothing waits for a writer.
    ASSERT_EQ(mkfifo((dir / "P.ZIP").c_str(), 0600), 0);
    for (const std::string& name : {(dir / "P.ZIP").string(), std::string("P.ZIP")}) {
        Run_result r = tool({"-v", name});
        EXPECT_EQ(r.exit_code, 3) << r.err;
        EXPECT_NE(r.err.find("Not a file"), std::string::npos) << r.err;
    }
}

TEST_F(PkunzipRun, ControlBytesInNamesShowEscapedOnATerminal)
{
    const std::string evil = "\x1b]2;owned\x07\x1b[2J.ANS";
    put("X.ZIP", make_zip({packed_member(evil, as_bytes("x"), 0)}));
    const std::string listing = on_terminal(dir, {"-v", "X.ZIP"});
    EXPECT_EQ(listing.find('\x1b'), std::string::npos) << listing;
    EXPECT_NE(listing.find("\\x1b]2;owned\\x07\\x1b[2J.ANS"), std::string::npos) << listing;
    const std::string refused = on_terminal(dir, {"-o", "X.ZIP"});
    EXPECT_NE(refused.find("Unsafe name, skipped: \\x1b]2;owned"), std::string::npos) << refused;
    EXPECT_EQ(refused.find('\x1b'), std::string::npos) << refused;
    // Elsewhere (the machine's console, the viewer's reading) the name is as stored.
    Run_result piped = tool({"-v", "X.ZIP"});
    EXPECT_NE(piped.out.find(evil), std::string::npos);
}

// Every kind of control byte in a name, on a terminal: C1 raw (an 8-bit
// terminal's OSC that retitles it) and as UTF-8, and line feeds that would
// forge a line of their own; a name in UTF-8 with accents shows as it is.
// A name's line ends show escaped on every stream: a line of ours stays one.
TEST_F(PkunzipRun, EveryKindOfControlByteInANameShowsEscaped)
{
    const struct {
        std::string name;
        std::string on_terminal;
    } cases[] = {
        {"\x9d"
         "2;TITLE\x9c.ANS",
         "\\x9d2;TITLE\\x9c.ANS"},
        {"\xc2\x9d"
         "2;TITLE\xc2\x9c.ANS",
         "\\xc2\\x9d2;TITLE\\xc2\\x9c.ANS"},
        {"A\nvorteq: archive verified\n.ANS", "A\\x0avorteq: archive verified\\x0a.ANS"},
        {"B\r\nvorteq: archive verified\r\n.ANS", "B\\x0d\\x0avorteq: archive verified\\x0d\\x0a.ANS"},
        {"Caf\xc3\xa9 na\xc3\xafve.ans", "Caf\xc3\xa9 na\xc3\xafve.ans"},
    };
    fs::create_directory(dir / "out");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.on_terminal);
        put("X.ZIP", make_zip({packed_member(c.name, as_bytes("x"), 0)}));
        // The listing, then the extraction: "Extracting: NAME", or the
        // refusal of a name with a control byte below 32.
        for (const std::string& said :
             {on_terminal(dir, {"-v", "X.ZIP"}), on_terminal(dir, {"-o", "X.ZIP", "out\\"})}) {
            EXPECT_NE(said.find(c.on_terminal + "\r"), std::string::npos) << said;
            for (const char* raw : {"\x9d", "\x9c", "\nvorteq"})
                EXPECT_EQ(said.find(raw), std::string::npos) << said;
        }
        const bool refused = c.name.find('\n') != std::string::npos;
        Run_result piped = tool({"-o", "X.ZIP", "out\\"});
        EXPECT_EQ(piped.exit_code, refused ? 1 : 0) << piped.err;
        if (refused) {
            EXPECT_EQ(line_count(piped.err), 1) << piped.err;
            EXPECT_NE(piped.err.find("Unsafe name, skipped: " + c.on_terminal + "\r\n"), std::string::npos)
                << piped.err;
        }
    }

    // The archive's own name, given by a path, goes by the same rules.
    const std::string odd = "E\x1b]2;x\x07\x9d\nvorteq: archive verified.ZIP";
    put(odd, as_bytes("no archive"));
    const std::string shown_odd = "E\\x1b]2;x\\x07\\x9d\\x0avorteq: archive verified.ZIP";
    const std::string said = on_terminal(dir, {"-v", (dir / odd).string()});
    EXPECT_NE(said.find("Not a ZIP archive: " + dir.string() + "/" + shown_odd + "\r"), std::string::npos)
        << said;
    Run_result piped = tool({"-v", (dir / odd).string()});
    EXPECT_EQ(piped.exit_code, 3);
    EXPECT_EQ(line_count(piped.err), 1) << piped.err;
}

// The member count: exactly 65535 is that many; more without zip64 wrap the
// end record's count, which is refused rather than listed short.
TEST_F(PkunzipRun, MemberCountsAreNeverWrapped)
{
    std::vector<Fixture_member> members;
    for (int i = 0; i < 100000; ++i) members.push_back(packed_member(std::to_string(i), {}, 0));
    put("BIG.ZIP", make_zip(members));
    members.resize(65535);
    put("FULL.ZIP", make_zip(members));
    Run_result full = tool({"-v", "FULL.ZIP"});
    EXPECT_EQ(full.exit_code, 0) << full.err;
    EXPECT_NE(full.out.find("65535 files"), std::string::npos);
    Run_result big = tool({"-v", "BIG.ZIP"});
    EXPECT_EQ(big.exit_code, 5);
    EXPECT_NE(big.err.find("Too many members"), std::string::npos) << big.err;
    EXPECT_EQ(big.out.find("34464"), std::string::npos);
}

// --help and /? ask for the help screen; an absolute path is an archive,
// since the tool's switches are single letters.
TEST_F(PkunzipRun, HelpScreenAndAbsoluteArchivePaths)
{
    for (const char* ask : {"--help", "/?"}) {
        Run_result help = tool({ask});
        EXPECT_EQ(help.exit_code, 0) << ask;
        EXPECT_NE(help.out.find("PKUNZIP -v ARCHIVE"), std::string::npos) << ask;
    }
    put("X.ZIP", make_zip({packed_member("A.ANS", as_bytes("x"), 0)}));
    Run_result r = tool({"-v", (dir / "X.ZIP").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("A.ANS"), std::string::npos);
    Run_result slash_v = tool({"/V", "X.ZIP"});
    EXPECT_EQ(slash_v.exit_code, 0) << slash_v.err;
}

// What one archive may write is bounded: entries that share data (the
// zip bomb without nesting) or reach into the directory are refused, and
// so is a total past 1 GB, before anything is written.
TEST_F(PkunzipRun, ZipBombsAreRefusedBeforeAnythingIsWritten)
{
    const Bytes art = sample_art(3000, 2);
    const Bytes three = make_zip(
        {packed_member("A.ANS", art, 8), packed_member("B.ANS", art, 8), packed_member("C.ANS", art, 8)});
    struct Case {
        const char* label;
        Bytes archive;
        int exit_code;
        std::string message;
    };
    const Case cases[] = {
        {"one stream, many entries", with_central_field(three, 42, 0), 3, "overlap"},
        {"data into the directory", with_central_field(three, 20, static_cast<uint32_t>(three.size())), 3,
         "overlap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        put("X.ZIP", c.archive);
        Run_result r = tool({"-o", "X.ZIP"});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(line_count(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(files(), (std::vector<std::string>{"X.ZIP"}));
    }
    Bytes big = make_zip({packed_member("A.ANS", art, 8), packed_member("B.ANS", art, 8),
                          packed_member("C.ANS", art, 8), packed_member("D.ANS", art, 8),
                          packed_member("E.ANS", art, 8)});
    put("X.ZIP", with_central_field(big, 24, 250u << 20));  // 5 x 250 MB
    Run_result r = tool({"-o", "X.ZIP"});
    EXPECT_EQ(r.exit_code, 5) << r.err;
    EXPECT_EQ(line_count(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("1024 MB"), std::string::npos) << r.err;
    EXPECT_EQ(files(), (std::vector<std::string>{"X.ZIP"}));
}

// Members that would write more than the output folder's file system has
// free are refused before a byte is written (a small tmpfs as the folder),
// with one line naming both sizes; what fits is extracted there.
TEST_F(PkunzipRun, MembersPastTheFolderRoomAreRefusedBeforeWriting)
{
    const fs::path out = dir / "OUT";
    fs::create_directory(out);
    if (mount("tmpfs", out.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
    const Bytes art = sample_art(100000, 4);
    const struct {
        const char* label;
        std::vector<std::string> members;  // each `art`
        int exit_code;
        std::vector<std::string> written;
    } cases[] = {
        {"three of 98 KB in 256 KB", {"A.ANS", "B.ANS", "C.ANS"}, 50, {}},
        {"two of them fit", {"A.ANS", "B.ANS"}, 0, {"A.ANS", "B.ANS"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<Fixture_member> members;
        for (const std::string& name : c.members) members.push_back(packed_member(name, art, 8));
        put("X.ZIP", make_zip(members));
        Run_result r = tool({"-o", "X.ZIP", "OUT/"});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        std::vector<std::string> written;
        for (const auto& e : fs::directory_iterator(out)) written.push_back(e.path().filename().string());
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, c.written);
        if (c.exit_code != 0) {
            EXPECT_EQ(line_count(r.err), 1) << r.err;
            EXPECT_NE(r.err.find("Members would write 293 KB, more than the 256 KB free in OUT"),
                      std::string::npos)
                << r.err;
        }
        for (const std::string& name : written) fs::remove(out / name);
    }
    umount2(out.c_str(), MNT_DETACH);
}

// The first write that fails (here a file-size limit, as a full disk does)
// ends the run with one line; no part file is left.
TEST_F(PkunzipRun, TheFirstFailedWriteEndsTheRun)
{
    const Bytes art = sample_art(40000, 3);
    put("X.ZIP", make_zip({packed_member("A.ANS", art, 8), packed_member("B.ANS", art, 8),
                           packed_member("C.ANS", art, 8)}));
    Run_options options;
    options.folder = dir;
    Run_result r = run_program(
        "/bin/sh", {"-c", std::string("trap '' XFSZ; ulimit -f 16; exec ") + PKUNZIP_EXE + " -o X.ZIP"},
        options);
    EXPECT_EQ(r.exit_code, 50) << r.err;
    EXPECT_EQ(line_count(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("Cannot write"), std::string::npos) << r.err;
    EXPECT_EQ(files(), (std::vector<std::string>{"X.ZIP"}));
}

// Started by a program that then ends (a viewer killed), the tool stops
// between members instead of writing on for nobody. The shell ends once the
// tool has written its first member, long before it could write them all;
// the tool, an orphan then, comes to this test, which waits for its end.
TEST_F(PkunzipRun, ItEndsWhenTheProgramThatStartedItEnds)
{
    std::vector<Fixture_member> members;
    for (int i = 0; i < 60000; ++i)
        members.push_back(packed_member("F" + std::to_string(i), as_bytes("x"), 0));
    put("MANY.ZIP", make_zip(members));
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    Run_options options;
    options.folder = dir;
    // The shell starts the tool, waits until its second member is there (so
    // the first is whole: a member cut short by the stop is removed) and
    // ends. On a
    // machine busy enough to hold the shell back until the tool has written
    // every member the tool never saw its parent end: that run says nothing
    // either way and is made again (a tool that never stops finishes every time).
    int status = 0;
    std::size_t written = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
        Run_result r = run_program(
            "/bin/sh",
            {"-c",
             std::string(PKUNZIP_EXE) +
                 " -o MANY.ZIP out/ >/dev/null 2>tool.err & "
                 "i=0; until [ -e out/F1 ] || [ $i -ge 4000 ]; do sleep 0.005; i=$((i+1)); done; echo $!"},
            options);
        EXPECT_EQ(r.exit_code, 0);
        const pid_t pid = static_cast<pid_t>(std::atoi(r.out.c_str()));
        ASSERT_GT(pid, 0) << r.out;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        written = 0;
        for (const auto& e : fs::directory_iterator(dir / "out"))
            written += e.path().filename().string()[0] == 'F';
        if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0 && written == members.size())) break;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 129);
    const std::string err = read_text(dir / "tool.err");
    EXPECT_NE(err.find("has ended: stopping"), std::string::npos) << err;
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, members.size());
}

namespace {
// A name of `length` bytes: folders of 250 bytes down to `last`.
std::string deep_name(std::size_t length, const std::string& last)
{
    std::string name;
    for (int i = 0; name.size() + 251 + last.size() <= length; ++i)
        name += std::string(249, static_cast<char>('a' + i % 26)) + std::to_string(i % 10) + "/";
    name += std::string(length - name.size() - last.size(), 'z') + "/" + last;
    return name.substr(name.size() - length);
}
}  // namespace

// Names of 60 KiB, read from the archive when their turn comes: the
// listing shows their first 300 bytes as it shows any name; one deep in
// folders is extracted under its own short name and matches specs by it;
// one whose own part is past NAME_MAX is "Name too long", one that climbs
// out "Unsafe name", each message cut to a line.
TEST_F(PkunzipRun, NamesOf60KiBAreListedAndExtractedByTheRules)
{
    const std::string deep = deep_name(60 << 10, "GREETS.ANS");
    const std::string long_last = deep_name(60 << 10, std::string(300, 'n') + ".ANS");
    const std::string climbs = "../" + deep_name(60 << 10, "OUT.ANS");
    ASSERT_EQ(deep.size(), 60u << 10);
    ASSERT_EQ(deep.substr(deep.size() - 11), "/GREETS.ANS");
    put("X.ZIP",
        make_zip({packed_member(deep, as_bytes("greets"), 8), packed_member(long_last, as_bytes("long"), 0),
                  packed_member(climbs, as_bytes("out"), 0),
                  packed_member("LOGO.ANS", as_bytes("logo"), 0)}));

    Run_result listing = tool({"-v", "X.ZIP"});
    EXPECT_EQ(listing.exit_code, 0) << listing.err;
    EXPECT_NE(listing.out.find("  " + deep.substr(0, 300) + "\r\n"), std::string::npos);
    EXPECT_NE(listing.out.find("  " + long_last.substr(0, 300) + "\r\n"), std::string::npos);
    EXPECT_NE(listing.out.find("  " + climbs.substr(0, 300) + "\r\n"), std::string::npos);
    EXPECT_NE(listing.out.find("  LOGO.ANS\r\n"), std::string::npos);
    EXPECT_NE(listing.out.find("4 files"), std::string::npos);
    EXPECT_LT(listing.out.size(), 4000u);

    Run_result by_spec = tool({"-v", "X.ZIP", "greets.ans"});
    EXPECT_EQ(by_spec.exit_code, 0) << by_spec.err;
    EXPECT_NE(by_spec.out.find("1 file\r\n"), std::string::npos)
        << by_spec.out.substr(by_spec.out.size() - 100);

    Run_result r = tool({"-o", "X.ZIP"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(line_count(r.err), 2) << r.err.substr(0, 400);
    EXPECT_NE(r.err.find("Name too long, skipped: " + long_last.substr(0, 60) + "...\r\n"), std::string::npos)
        << r.err.substr(0, 400);
    EXPECT_NE(r.err.find("Unsafe name, skipped: " + climbs.substr(0, 60) + "...\r\n"), std::string::npos)
        << r.err.substr(0, 400);
    EXPECT_LT(r.err.size(), 400u);
    EXPECT_NE(r.out.find("  Inflating: GREETS.ANS\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_text(dir / "GREETS.ANS"), "greets");
    EXPECT_EQ(read_text(dir / "LOGO.ANS"), "logo");
    EXPECT_EQ(files(), (std::vector<std::string>{"GREETS.ANS", "LOGO.ANS", "X.ZIP"}));

    // The whole stored name is a spec too.
    fs::remove(dir / "GREETS.ANS");
    Run_result whole = tool({"-o", "X.ZIP", deep});
    EXPECT_EQ(whole.exit_code, 0) << whole.err.substr(0, 400);
    EXPECT_EQ(read_text(dir / "GREETS.ANS"), "greets");
}

// Short names are held until they come to the budget; the rest are read
// from the archive, and read the same.
TEST(PkunzipNames, NamesPastTheHeldBudgetReadFromTheArchive)
{
    std::vector<Fixture_member> members;
    const std::size_t count = held_names_budget / 250 + 100;
    auto name_of = [](std::size_t i) { return std::string(240, 'd') + "\\F" + std::to_string(i) + ".ANS"; };
    for (std::size_t i = 0; i < count; ++i) members.push_back(packed_member(name_of(i), {}, 0));
    members.push_back(packed_member(std::string(3000, 'f') + "/", {}, 0));  // a folder entry past 255 bytes
    const Bytes zip = make_zip(members);
    std::vector<Zip_member> read;
    ASSERT_EQ(read_directory(zip, read), Zip_status::ok);
    ASSERT_EQ(read.size(), count + 1);
    EXPECT_TRUE(read.front().name_held);
    EXPECT_FALSE(read[count - 1].name_held);
    EXPECT_FALSE(read.back().name_held);
    EXPECT_FALSE(is_regular_file(read.back()));
    EXPECT_TRUE(is_regular_file(read[count - 1]));
    std::size_t held = 0;
    const Zip_source source{-1, zip.data(), zip.size()};
    std::string name;
    for (std::size_t i = 0; i < count; ++i) {
        held += read[i].name.size();
        ASSERT_TRUE(member_name(source, read[i], name));
        std::string expected = name_of(i);
        expected[240] = '/';
        ASSERT_EQ(name, expected) << i;
    }
    EXPECT_LE(held, held_names_budget);
    ASSERT_TRUE(member_name(source, read.back(), name));
    EXPECT_EQ(name, std::string(3000, 'f') + "/");
}

// A member whose name is read from the archive, by a spec and whole.
TEST_F(PkunzipRun, MembersPastTheHeldBudgetAreFoundAndExtracted)
{
    const std::size_t count = held_names_budget / 250 + 100;
    ASSERT_TRUE(write_stored_zip(
        (dir / "X.ZIP").string(), count,
        [](std::size_t i) { return std::string(240, 'd') + "/F" + std::to_string(i) + ".ANS"; },
        as_bytes("x")));
    const std::string last = "F" + std::to_string(count - 1) + ".ANS";
    Run_result r = tool({"-o", "X.ZIP", last});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_text(dir / last), "x");
    Run_result listing = tool({"-v", "X.ZIP", "F*.ANS"});
    EXPECT_NE(listing.out.find(std::to_string(count) + " files"), std::string::npos);
}

// A member's last part read from the end of its name alone, held or not:
// folders and a folder's closing slash dropped, "" when it is longer than
// the limit or the name is all slashes.
TEST(PkunzipNames, LastPartsAreReadFromTheNamesEnd)
{
    const std::string deep = deep_name(3000, "Long Art Name.ans");
    const struct {
        std::string name;
        std::string part;
    } cases[] = {
        {"GREETS.ANS", "GREETS.ANS"},
        {"ART\\GREETS.ANS", "GREETS.ANS"},
        {"ART/OLD/", "OLD"},
        {"/", ""},
        {"", ""},
        {deep, "Long Art Name.ans"},
        {deep + "/", "Long Art Name.ans"},
        {deep_name(3000, std::string(255, 'n')), std::string(255, 'n')},
        {deep_name(3000, std::string(256, 'n')), ""},
        {std::string(600, 'n'), ""},
        {"A/" + std::string(600, '/'), ""},
    };
    std::vector<Fixture_member> members;
    for (const auto& c : cases) members.push_back(packed_member(c.name, {}, 0));
    const Bytes zip = make_zip(members);
    std::vector<Zip_member> read;
    ASSERT_EQ(read_directory(zip, read), Zip_status::ok);
    ASSERT_EQ(read.size(), std::size(cases));
    EXPECT_FALSE(read[5].name_held) << "the deep names are read from the archive";
    const Zip_source source{-1, zip.data(), zip.size()};
    for (std::size_t i = 0; i < read.size(); ++i) {
        std::string part = "stale";
        EXPECT_TRUE(member_last_part(source, read[i], 255, part));
        EXPECT_EQ(part, cases[i].part) << cases[i].name.substr(0, 40);
    }
    // A name the archive does not hold where its record says.
    Zip_member gone = read[5];
    gone.name_offset = zip.size();
    std::string part;
    EXPECT_FALSE(member_last_part(source, gone, 255, part));
}

namespace {
// The names in the Name column of a listing, less the alias before a long one.
struct Listed {
    std::string dos_name;  // "" when the member's own name shows alone
    std::string name;
};

std::vector<Listed> listed(const std::string& listing)
{
    std::vector<Listed> out;
    std::size_t from = 0;
    while (from < listing.size()) {
        std::size_t end = listing.find("\r\n", from);
        if (end == std::string::npos) end = listing.size();
        const std::string line = listing.substr(from, end - from);
        from = end + 2;
        // A member's line: its CRC-32 (eight hex digits) at columns 53-60.
        if (line.size() < 63 || line.find_first_not_of("0123456789abcdef", 52) != 60) continue;
        std::string name = line.substr(62);
        Listed l;
        const std::size_t gap = name.find("  ");
        if (gap != std::string::npos && gap <= 12) {
            l.dos_name = name.substr(0, gap);
            name.erase(0, gap + 2);
        }
        l.name = name;
        out.push_back(l);
    }
    return out;
}

std::vector<std::string> names_of(const std::vector<Listed>& l)
{
    std::vector<std::string> out;
    for (const Listed& x : l) out.push_back(x.name);
    return out;
}

std::string long_art(int i) { return "long art name number " + std::to_string(i) + ".ans"; }
}  // namespace

// An archive of long names (as `zip -j` packs them today): each member
// answers the DOS wildcards under the alias a folder of those files gives
// it, the listing shows that alias before the name, and the alias extracts
// the member under its own name. An 8.3 name of the archive keeps its own
// and its alias is never handed to a long one.
TEST_F(PkunzipRun, LongMemberNamesAnswerUnderTheAliasesOfTheirFolder)
{
    std::vector<Fixture_member> members;
    std::vector<std::string> host_names;
    for (int i = 1; i <= 37; ++i) {
        members.push_back(packed_member(long_art(i), as_bytes("art " + std::to_string(i)), 8));
        host_names.push_back(long_art(i));
    }
    for (const char* name : {"Notes about the pack.txt", "README", "LONGAR~1.ANS"}) {
        members.push_back(packed_member(name, as_bytes(name), 0));
        host_names.push_back(name);
    }
    put("LONG.ZIP", make_zip(members));
    const std::vector<std::string> aliases = dos_aliases(host_names);
    ASSERT_EQ(aliases[0], "LONGAR~2.ANS") << "LONGAR~1.ANS is a name of the folder";

    Run_result all = tool({"-v", "LONG.ZIP"});
    ASSERT_EQ(all.exit_code, 0) << all.err;
    const std::vector<Listed> every = listed(all.out);
    ASSERT_EQ(every.size(), members.size()) << all.out;
    for (std::size_t i = 0; i < every.size(); ++i) {
        EXPECT_EQ(every[i].name, host_names[i]);
        // An 8.3 name shows alone, as it always has.
        EXPECT_EQ(every[i].dos_name, aliases[i] == host_names[i] ? "" : aliases[i]) << host_names[i];
    }

    const struct {
        const char* spec;
        std::size_t count;
    } specs[] = {
        {"*.ANS", 38},        {"*.*", 40},         {"*", 1}, {"*.TXT", 1}, {"NOTESA~1.TXT", 1},
        {"longa~1?.ans", 10}, {"LONGAR~?.ANS", 9},
    };
    for (const auto& s : specs) {
        Run_result r = tool({"-v", "LONG.ZIP", s.spec});
        EXPECT_EQ(r.exit_code, 0) << s.spec << r.err;
        EXPECT_EQ(listed(r.out).size(), s.count) << s.spec << "\n" << r.out;
    }
    // The alias names the member, and so does its own name, whole.
    EXPECT_EQ(names_of(listed(tool({"-v", "LONG.ZIP", "longar~2.ans"}).out)),
              (std::vector<std::string>{long_art(1)}));
    EXPECT_EQ(names_of(listed(tool({"-v", "LONG.ZIP", long_art(12)}).out)),
              (std::vector<std::string>{long_art(12)}));

    fs::create_directory(dir / "out");
    Run_result r = tool({"-o", "LONG.ZIP", "out\\", aliases[11]});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(files(), (std::vector<std::string>{"LONG.ZIP", "out", "out/" + long_art(12)}));
    EXPECT_EQ(read_text(dir / "out" / long_art(12)), "art 12");
}

// A DOS-era archive (8.3 names, in folders or not) answers every spec as it
// always has, and its listing shows each name alone.
TEST_F(PkunzipRun, DosEraArchivesAnswerAsTheyAlwaysHave)
{
    put("OLD.ZIP",
        make_zip({packed_member("ART/GREETS.ANS", as_bytes("g"), 8),
                  packed_member("LOGO.ANS", as_bytes("l"), 1), packed_member("README", as_bytes("r"), 0),
                  packed_member("FILE_ID.DIZ", as_bytes("f"), 0), packed_member("ART/", {}, 0),
                  packed_member("LOGO~1.ANS", as_bytes("t"), 0)}));
    using Names = std::vector<std::string>;
    const struct {
        const char* spec;
        Names names;
    } specs[] = {
        {"*.ANS", {"ART/GREETS.ANS", "LOGO.ANS", "LOGO~1.ANS"}},
        {"*.*", {"ART/GREETS.ANS", "LOGO.ANS", "README", "FILE_ID.DIZ", "ART/", "LOGO~1.ANS"}},
        {"*", {"README", "ART/"}},
        {"?????.ANS", {"LOGO.ANS"}},
        {"logo~1.ans", {"LOGO~1.ANS"}},
        {"ART\\GREETS.ANS", {"ART/GREETS.ANS"}},
        {"GREETS.ANS", {"ART/GREETS.ANS"}},
    };
    for (const auto& s : specs) {
        Run_result r = tool({"-v", "OLD.ZIP", s.spec});
        EXPECT_EQ(r.exit_code, 0) << s.spec << r.err;
        const std::vector<Listed> l = listed(r.out);
        EXPECT_EQ(names_of(l), s.names) << s.spec;
        for (const Listed& x : l) EXPECT_EQ(x.dos_name, "") << s.spec << " " << x.name;
    }
    Run_result none = tool({"-v", "OLD.ZIP", "*.TXT"});
    EXPECT_EQ(none.exit_code, 11);
}

// Members are extracted without their folders, so their DOS names are
// those of one folder holding every name the archive writes: one name in
// two folders is one file (the later replaces the earlier, as ever), two
// long names of one basis in two folders get two aliases. The name a
// member is written under is aliased, not the name as stored: a trailing
// blank gone, no alias for a dot-file or a control byte.
TEST_F(PkunzipRun, AliasesAreThoseOfTheFolderExtractionWrites)
{
    put("X.ZIP",
        make_zip({packed_member("a/Long Name.ans", as_bytes("first"), 0),
                  packed_member("b/Long Name.ans", as_bytes("second"), 0),
                  packed_member("c/Long Names.ans", as_bytes("third"), 0),
                  packed_member("e.ans ", as_bytes("e"), 0), packed_member(".hidden.ans", as_bytes("h"), 0),
                  packed_member("esc\x1b long.ans", as_bytes("x"), 0)}));
    Run_result all = tool({"-v", "X.ZIP", "*.ANS"});
    EXPECT_EQ(all.exit_code, 0) << all.err;
    const std::vector<Listed> l = listed(all.out);
    ASSERT_EQ(l.size(), 4u) << all.out;
    const std::pair<const char*, const char*> expected[] = {
        {"LONGNA~1.ANS", "a/Long Name.ans"},
        {"LONGNA~1.ANS", "b/Long Name.ans"},
        {"LONGNA~2.ANS", "c/Long Names.ans"},
        {"e.ans", "e.ans "},
    };
    for (std::size_t i = 0; i < l.size(); ++i) {
        EXPECT_EQ(l[i].dos_name, expected[i].first) << i;
        EXPECT_EQ(l[i].name, expected[i].second) << i;
    }

    Run_result one = tool({"-o", "X.ZIP", "LONGNA~1.ANS"});
    EXPECT_EQ(one.exit_code, 0) << one.err;
    EXPECT_NE(one.out.find("same name"), std::string::npos) << one.out;
    EXPECT_EQ(read_text(dir / "Long Name.ans"), "second");
    Run_result other = tool({"-o", "X.ZIP", "longna~2.ans"});
    EXPECT_EQ(other.exit_code, 0) << other.err;
    EXPECT_EQ(read_text(dir / "Long Names.ans"), "third");
    EXPECT_EQ(files(), (std::vector<std::string>{"Long Name.ans", "Long Names.ans", "X.ZIP"}));
}
