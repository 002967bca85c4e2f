// The floors of the source tree: a file includes its own folder and the
// folders below it, never one above, and dos/ and term/ (one floor) never
// include each other. Read off every `#include "folder/..."` of the
// installer, its tools, the fuzzers and the benchmarks, so that a new folder
// or an include that runs up fails make test, not a later review.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// From the ground up; folders on one line share a floor.
const std::vector<std::vector<std::string>> kFloors = {
    {"text"}, {"host"},     {"dos", "term"}, {"shell"},    {"kit"},    {"run"},
    {"ui"},   {"messages"}, {"dbf", "files"}, {"dialogs"}, {"existing"}, {"driver"},
    {"cli"},  {"tools"},    {"tests"},       {"fuzz", "bench"},
};
// Two folders of one floor that must not include each other either.
const std::set<std::pair<std::string, std::string>> kApart = {{"dos", "term"}, {"term", "dos"}};

int floor_of(const std::string& folder) {
    for (std::size_t i = 0; i < kFloors.size(); ++i)
        for (const std::string& f : kFloors[i])
            if (f == folder) return static_cast<int>(i);
    return -1;
}

// Why an include of folder `to` from a file of folder `from` breaks the
// floors; "" when it keeps them.
std::string verdict(const std::string& from, const std::string& to) {
    if (floor_of(to) < 0) return "includes " + to + "/, which is no floor";
    if (from == to) return "";
    if (kApart.count({from, to})) return "includes across from " + from + "/ to " + to + "/";
    if (floor_of(to) > floor_of(from)) return "includes up from " + from + "/ to " + to + "/";
    return "";
}

// The folder an include line names ("" for a system or same-folder include).
std::string included_folder(const std::string& line) {
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, 1, "#") != 0) return "";
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) return "";
    std::size_t open = line.find('"', at);
    if (open == std::string::npos) return "";
    std::size_t slash = line.find('/', open);
    std::size_t close = line.find('"', open + 1);
    if (slash == std::string::npos || close == std::string::npos || slash > close) return "";
    return line.substr(open + 1, slash - open - 1);
}

struct Include {
    std::string file;  // below the source tree, with its line
    std::string from, to;
};

std::vector<Include> includes_below(const fs::path& root) {
    std::vector<Include> found;
    for (const auto& top : fs::directory_iterator(root)) {
        if (!top.is_directory()) continue;
        const std::string folder = top.path().filename().string();
        if (floor_of(folder) < 0) continue;
        for (const auto& entry : fs::recursive_directory_iterator(top.path())) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                std::string to = included_folder(line);
                if (!to.empty())
                    found.push_back({fs::relative(entry.path(), root).string() + ":" + std::to_string(number), folder, to});
            }
        }
    }
    return found;
}

// A cycle between folders, as "a/ -> b/ -> a/"; "" when there is none.
std::string folder_cycle(const std::vector<Include>& includes) {
    std::map<std::string, std::set<std::string>> edges;
    for (const Include& i : includes)
        if (i.from != i.to) edges[i.from].insert(i.to);
    std::map<std::string, int> state;  // 1 on the path, 2 done
    std::vector<std::string> path;
    std::string cycle;
    std::function<bool(const std::string&)> visit = [&](const std::string& f) {
        state[f] = 1;
        path.push_back(f);
        for (const std::string& t : edges[f]) {
            if (state[t] == 1) {
                for (auto it = std::find(path.begin(), path.end(), t); it != path.end(); ++it) cycle += *it + "/ -> ";
                cycle += t + "/";
                return true;
            }
            if (state[t] == 0 && visit(t)) return true;
        }
        path.pop_back();
        state[f] = 2;
        return false;
    };
    for (const auto& [f, to] : edges)
        if (state[f] == 0 && visit(f)) return cycle;
    return "";
}

TEST(Floors, TheVerdictOfAnIncludeFollowsTheFloors) {
    struct Case {
        const char* from;
        const char* to;
        bool kept;
    } cases[] = {
        {"driver", "dos", true},    {"dos", "host", true},      {"shell", "term", true},
        {"host", "dos", false},     {"dos", "term", false},     {"term", "dos", false},
        {"kit", "run", false},      {"dbf", "files", true},     {"tools", "cli", true},
        {"dos", "platform", false}, {"tests", "tools", true},   {"text", "host", false},
        {"bench", "tests", true},   {"tests", "bench", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(verdict(c.from, c.to).empty(), c.kept) << c.from << " -> " << c.to << ": " << verdict(c.from, c.to);
}

TEST(Floors, NoIncludeOfTheSourceTreeRunsUpOrAcross) {
    const std::vector<Include> includes = includes_below(TEST_SOURCE_DIR);
    ASSERT_GT(includes.size(), 100u) << "the source tree was not found at " TEST_SOURCE_DIR;
    std::string broken;
    for (const Include& i : includes) {
        std::string why = verdict(i.from, i.to);
        if (!why.empty()) broken += i.file + ": " + why + "\n";
    }
    EXPECT_EQ(broken, "");
    EXPECT_EQ(folder_cycle(includes), "");
}

TEST(Floors, EveryFolderOfSourcesIsAFloor) {
    std::string strays;
    for (const auto& top : fs::directory_iterator(TEST_SOURCE_DIR)) {
        const std::string folder = top.path().filename().string();
        if (!top.is_directory() || folder[0] == '.' || folder.rfind("build", 0) == 0 || floor_of(folder) >= 0) continue;
        for (const auto& entry : fs::recursive_directory_iterator(top.path())) {
            const std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h")) {
                strays += fs::relative(entry.path(), TEST_SOURCE_DIR).string() + "\n";
                break;
            }
        }
    }
    EXPECT_EQ(strays, "") << "sources in a folder that is no floor";
}

}  // namespace
