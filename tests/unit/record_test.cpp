// The recording's names and kinds of file: a free name never overwrites
// anything (a file, a folder, a dangling link), and the extension, in any
// case, names the codecs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/record/record.h"
#include "platform/host/record/record_wire.h"
#include "tests/unit/test_support.h"

namespace fs = std::filesystem;

namespace {

// Each case builds its own folder, so nothing made for one case can shift the number of the next.
// The lowest unused number wins, not one past the highest: with only 002 taken the answer is 001,
// and with 001 and 002 taken it is 003.
TEST(RecordName, CountsPastEverythingThatIsThere)
{
    struct Case {
        const char* name;
        std::vector<std::string> files, folders, links;
        const char* program;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"empty folder", {}, {}, {}, "VIEWER.EXE", "VIEWER_001.webm"},
        {"two taken", {"VIEWER_001.webm", "VIEWER_002.webm"}, {}, {}, "VIEWER.EXE", "VIEWER_003.webm"},
        {"a gap is used", {"VIEWER_002.webm"}, {}, {}, "VIEWER.EXE", "VIEWER_001.webm"},
        {"a folder of the name", {}, {"VIEWER_001.webm"}, {}, "VIEWER.EXE", "VIEWER_002.webm"},
        {"a dangling link", {}, {}, {"VIEWER_001.webm"}, "VIEWER.EXE", "VIEWER_002.webm"},
        {"other kinds do not count", {"VIEWER_001.mkv"}, {}, {}, "VIEWER.EXE", "VIEWER_001.webm"},
        {"build name, lower case", {}, {}, {}, "logointro", "LOGOINTRO_001.webm"},
        {"no program", {}, {}, {}, nullptr, "VORTEQ_001.webm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch_folder here;
        for (const std::string& f : c.files) std::ofstream(f) << "x";
        for (const std::string& d : c.folders) fs::create_directory(d);
        // The target doesn't exist, so a check that follows links would call the name free, and
        // opening it for writing would then go through the link.
        for (const std::string& l : c.links) fs::create_symlink("nowhere/at/all", l);
        EXPECT_EQ(record_free_name("", c.program, ".webm"), c.expected);
        // The same number must come back a second time: asking for a name creates nothing. An
        // empty folder gives the bare name, any other is joined to it with a slash.
        EXPECT_EQ(record_free_name(fs::current_path().string(), c.program, ".webm"),
                  fs::current_path().string() + "/" + c.expected);
    }
}

TEST(RecordName, NoneLeftAfter999)
{
    Scratch_folder here;
    for (int n = 1; n <= 999; ++n) {
        char name[32];
        // Three digits with leading zeros, as the namer writes them: PROBE_001.mp4 to
        // PROBE_999.mp4. The upper case matters too, since "probe" is looked up as PROBE.
        std::snprintf(name, sizeof name, "PROBE_%03d.mp4", n);
        std::ofstream(name) << "x";
    }
    // An empty string reports that the numbers have run out; the caller must check for it before
    // opening anything.
    EXPECT_EQ(record_free_name("", "probe", ".mp4"), "");
}

TEST(RecordKind, TheExtensionInAnyCaseNamesTheCodecs)
{
    struct Case {
        const char* path;
        const char* video;  // null: no kind
        const char* audio;
    };
    // Only the last extension counts, so run.mkv.part has no kind, and a name that is nothing but
    // an extension, or has no dot, has none either.
    const Case cases[] = {
        {"run.mkv", "ffv1", "flac"},         {"/a/b/RUN.MKV", "ffv1", "flac"},
        {"x.webm", "libvpx-vp9", "libopus"}, {"x.WebM", "libvpx-vp9", "libopus"},
        {"out.mp4", "libx264", "aac"},       {"run.avi", nullptr, nullptr},
        {".mkv", nullptr, nullptr},          {"mkv", nullptr, nullptr},
        {"run.mkv.part", nullptr, nullptr},  {"", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Record_format* f = record_format_of(c.path);
        // The yes-or-no question and the format lookup must agree on every path, including the
        // ones without a kind.
        EXPECT_EQ(record_extension_known(c.path), c.video != nullptr);
        if (!c.video) {
            EXPECT_EQ(f, nullptr);
            continue;
        }
        // Fatal on purpose: the next lines dereference the pointer.
        ASSERT_NE(f, nullptr);
        EXPECT_STREQ(f->video_codec, c.video);
        EXPECT_STREQ(f->audio_codec, c.audio);
    }
}

}  // namespace
