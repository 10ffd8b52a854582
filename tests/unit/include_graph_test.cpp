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
