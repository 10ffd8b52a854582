// The platform's modules depend on each other in one direction only: a
// module is a header and its source (NAME.h, NAME.cpp), and it depends on
// every module whose header one of its files includes. A cycle (A's source
// includes B's header while B's includes A's) is what this looks for, and an
// include that points up the tree (platform into the programs or tools, the
// viewer into the tools or intros, an intro into the viewer); and shared
// state is declared only in headers, the viewer's in its state header alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Graph = std::map<std::string, std::set<std::string>>;

// Module name of a file: its path under the tree without the extension.
std::string module_of(const fs::path& relative)
{
    fs::path p = relative;
    return p.replace_extension().generic_string();
}

// Modules of the files under `folder` and the modules their quoted includes name.
Graph include_graph(const fs::path& root, const std::string& folder)
{
    Graph graph;
    const std::regex include_line(R"(^\s*#\s*include\s*"([^"]+)\.h")");
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
        const fs::path ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        const std::string from = module_of(fs::relative(entry.path(), root));
        graph[from];
        std::ifstream in(entry.path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line))
            if (std::regex_search(line, m, include_line) && m[1].str() != from)
                graph[from].insert(m[1].str());
    }
    return graph;
}

// A cycle through the graph as its modules in order, or empty when none.
std::vector<std::string> find_cycle(const Graph& graph)
{
    std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
    std::vector<std::string> path;
    std::vector<std::string> cycle;
    std::function<bool(const std::string&)> visit = [&](const std::string& node) {
        state[node] = 1;
        path.push_back(node);
        auto it = graph.find(node);
        if (it != graph.end()) {
            for (const std::string& next : it->second) {
                if (state[next] == 1) {
                    auto at = std::find(path.begin(), path.end(), next);
                    cycle.assign(at, path.end());
                    cycle.push_back(next);
                    return true;
                }
                if (state[next] == 0 && visit(next)) return true;
            }
        }
        path.pop_back();
        state[node] = 2;
        return false;
    };
    for (const auto& [node, edges] : graph)
        if (state[node] == 0 && visit(node)) return cycle;
    return {};
}

std::string joined(const std::vector<std::string>& names)
{
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : " -> ") + n;
    return s;
}

TEST(IncludeGraph, FindsACycleWhenThereIsOne)
{
    const Graph with_cycle{{"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}, {"d", {"a"}}};
    EXPECT_EQ(joined(find_cycle(with_cycle)), "a -> b -> c -> a");
    const Graph without{{"a", {"b", "c"}}, {"b", {"c"}}, {"c", {}}, {"d", {"a", "c"}}};
    EXPECT_TRUE(find_cycle(without).empty());
}

TEST(IncludeGraph, PlatformModulesHaveNoCycle)
{
    const Graph graph = include_graph(PACK_SOURCE_DIR, "platform");
    ASSERT_TRUE(graph.count("platform/machine/keyboard")) << "the platform's sources were not found";
    EXPECT_TRUE(graph.at("platform/machine/machine").count("platform/machine/video"));
    const std::vector<std::string> cycle = find_cycle(graph);
    EXPECT_TRUE(cycle.empty()) << joined(cycle);
}

// The includes of files under `folder` that name a file under one of `above`.
std::vector<std::string> includes_into(const Graph& graph, const std::vector<std::string>& above)
{
    std::vector<std::string> found;
    for (const auto& [from, to] : graph)
        for (const std::string& name : to)
            for (const std::string& folder : above)
                if (name.compare(0, folder.size() + 1, folder + "/") == 0)
                    found.push_back(from + " -> " + name);
    return found;
}

TEST(IncludeGraph, NothingIncludesUpTheTree)
{
    struct Case {
        const char* folder;
        std::vector<std::string> above;
    } cases[] = {
        {"platform", {"tools", "viewer", "intros"}},
        {"viewer", {"tools", "intros"}},
        {"intros", {"viewer"}},
    };
    for (const Case& c : cases) {
        const Graph graph = include_graph(PACK_SOURCE_DIR, c.folder);
        ASSERT_GT(graph.size(), 5u) << c.folder << ": its sources were not found";
        for (const std::string& include : includes_into(graph, c.above)) ADD_FAILURE() << include;
    }
    // The check sees an include that points up.
    const Graph upward{{"platform/music/fuzz", {"platform/music/minimod", "tools/modgen/tune"}}};
    EXPECT_EQ(includes_into(upward, {"tools"}),
              std::vector<std::string>{"platform/music/fuzz -> tools/modgen/tune"});
}

// Floors stand on nothing of the rooms over them: the picture stage is
// under the host (its front ends, the recorder) and the sound, the DOS layer
// and the machine under the host and the page.
TEST(IncludeGraph, FloorsIncludeNothingOfTheRoomsOverThem)
{
    struct Case {
        const char* folder;
        std::vector<std::string> above;
    } cases[] = {
        {"platform/screen", {"platform/host", "platform/audio"}},
        {"platform/dos", {"platform/host"}},
        {"platform/machine", {"platform/host"}},
    };
    for (const Case& c : cases) {
        const Graph graph = include_graph(PACK_SOURCE_DIR, c.folder);
        ASSERT_GT(graph.size(), 2u) << c.folder << ": its sources were not found";
        for (const std::string& include : includes_into(graph, c.above)) ADD_FAILURE() << include;
    }
}

// A tool reaches into the host only from the entry of a program of the
// pack (the host's entry, its help screens), for the recorder's wire, which
// the host writes and the recorder reads, or, for the art browser's terminal,
// the terminal's pure pieces (cells, keys, pictures, the probe, the title),
// never the terminal front end itself.
bool tool_may_include(const std::string& from, const std::string& to)
{
    static const std::set<std::string> pack_entries{"tools/command/main", "tools/pkunzip/main"};
    if (!to.starts_with("platform/host/")) return true;
    if (from == "tools/vorteq/browse_terminal")
        return to.starts_with("platform/host/terminal/") && to != "platform/host/terminal/terminal";
    return pack_entries.count(from) || to == "platform/host/record/record_wire";
}

TEST(IncludeGraph, ToolsReachTheHostOnlyFromTheEntriesOfThePacksPrograms)
{
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    } rules[] = {
        {"tools/command/main", "platform/host/host", true},
        {"tools/record/encoder", "platform/host/record/record_wire", true},
        {"tools/ansi2png/main", "platform/host/host", false},
        {"tools/pkunzip/pkunzip", "platform/host/help", false},
        {"tools/record/main", "platform/host/record/record", false},
        {"tools/ansi2png/ansi2png", "platform/screen/render", true},
        {"tools/vorteq/browse_terminal", "platform/host/terminal/term_cells", true},
        {"tools/vorteq/browse_terminal", "platform/host/terminal/terminal", false},
        {"tools/vorteq/browse_window", "platform/host/terminal/term_cells", false},
        {"tools/vorteq/browse_terminal", "platform/host/host", false},
    };
    for (const Case& r : rules)
        EXPECT_EQ(tool_may_include(r.from, r.to), r.allowed) << r.from << " -> " << r.to;

    const Graph graph = include_graph(PACK_SOURCE_DIR, "tools");
    ASSERT_TRUE(graph.count("tools/command/main")) << "the tools' sources were not found";
    EXPECT_TRUE(graph.at("tools/command/main").count("platform/host/host"));
    for (const auto& [from, to] : graph)
        for (const std::string& name : to)
            if (!tool_may_include(from, name)) ADD_FAILURE() << from << " -> " << name;
}

// The files under `folder` whose text names `word`.
std::vector<std::string> files_naming(const fs::path& root, const std::string& folder,
                                      const std::string& word)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
        const fs::path ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find(word) != std::string::npos)
            found.push_back(fs::relative(entry.path(), root).generic_string());
    }
    return found;
}

// The page's side of the DOS layer and of the machine is the page's code
// (platform/host/page), which CMake picks for the page's build: the floors
// themselves have no second body for it.
TEST(IncludeGraph, TheDosLayerAndTheMachineHaveNoPageInThem)
{
    const std::vector<std::string> here = files_naming(PACK_SOURCE_DIR, "tests/unit", "__EMSCRIPTEN__");
    EXPECT_NE(std::find(here.begin(), here.end(), "tests/unit/include_graph_test.cpp"), here.end())
        << "the search does not see a file that names it";
    for (const char* folder : {"platform/dos", "platform/machine"})
        for (const std::string& file : files_naming(PACK_SOURCE_DIR, folder, "__EMSCRIPTEN__"))
            ADD_FAILURE() << file;
}

// The files under `folder` that declare a variable defined elsewhere (any
// `extern` but `extern "C"`), each with whether the variable is a constant.
std::vector<std::pair<std::string, bool>> extern_declarations(const fs::path& root, const std::string& folder)
{
    std::vector<std::pair<std::string, bool>> found;
    const std::regex declaration(R"(^\s*extern\s+(?!"C")(const\b)?)");
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
        const fs::path ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        std::ifstream in(entry.path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line))
            if (std::regex_search(line, m, declaration))
                found.emplace_back(fs::relative(entry.path(), root).generic_string(), m[1].matched);
    }
    return found;
}

// What a module shares it declares in its header, never in a source file;
// the viewer's commands share only its settings, in viewer/state.h, and the
// ANSI terminal its replaceable hook slots and its text device, in its header.
bool extern_in_place(const std::string& file, bool constant)
{
    if (!file.ends_with(".h")) return false;
    return constant || !file.starts_with("viewer/") || file == "viewer/state.h" ||
           file == "viewer/ansi/ansi.h";
}

TEST(IncludeGraph, SharedStateIsDeclaredInHeadersOnly)
{
    EXPECT_FALSE(extern_in_place("platform/dos/dos.cpp", false));
    EXPECT_FALSE(extern_in_place("viewer/viewer.h", false));
    EXPECT_FALSE(extern_in_place("viewer/ansi/ansi.cpp", false));
    EXPECT_TRUE(extern_in_place("viewer/art/art.h", true));
    EXPECT_TRUE(extern_in_place("platform/console/console.h", false));
    std::size_t seen = 0;
    for (const char* folder : {"platform", "viewer", "intros", "tools", "tests", "bench"}) {
        for (const auto& [file, constant] : extern_declarations(PACK_SOURCE_DIR, folder)) {
            ++seen;
            EXPECT_TRUE(extern_in_place(file, constant)) << file;
        }
    }
    EXPECT_GT(seen, 0u) << "no declaration was found: the check does not read the tree";
}

}  // namespace
