#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace KagiroRacing::Testing {

// Which top-level folder of a source tree includes headers of which other folders, read from the
// quoted #include lines of every .h and .cpp below the given folders ("engine/core" counts as "engine").
class FolderGraph {
public:
    struct Include {
        std::string file;    // relative to the root
        std::string header;  // as written in the #include
    };

    FolderGraph(const std::filesystem::path& root, const std::vector<std::string>& folders) {
        for (const std::string& folder : folders) {
            const std::filesystem::path dir = root / folder;
            if (!std::filesystem::is_directory(dir)) continue;
            edges[folder];
            for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
                const auto ext = entry.path().extension();
                if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
                Read(root, entry.path(), folder);
            }
        }
    }

    // The folders each folder includes from (itself left out).
    std::map<std::string, std::set<std::string>> edges;
    // Every include of another folder, per pair (from, to).
    std::map<std::pair<std::string, std::string>, std::vector<Include>> includes;

    // One cycle of folders (first folder repeated at the end), or empty when the graph is acyclic.
    std::vector<std::string> Cycle() const {
        std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
        std::vector<std::string> path;
        std::vector<std::string> found;
        for (const auto& [folder, _] : edges)
            if (found.empty() && state[folder] == 0) Visit(folder, state, path, found);
        return found;
    }

private:
    void Read(const std::filesystem::path& root, const std::filesystem::path& file, const std::string& folder) {
        std::ifstream in(file);
        std::string line;
        const std::string relative = std::filesystem::relative(file, root).generic_string();
        while (std::getline(in, line)) {
            const auto start = line.find_first_not_of(" \t");
            if (start == std::string::npos || line.compare(start, 8, "#include") != 0) continue;
            const auto open = line.find('"', start);
            const auto close = open == std::string::npos ? open : line.find('"', open + 1);
            if (close == std::string::npos) continue;
            const std::string header = line.substr(open + 1, close - open - 1);
            const auto slash = header.find('/');
            if (slash == std::string::npos) continue;
            const std::string target = header.substr(0, slash);
            if (target == folder) continue;
            edges[folder].insert(target);
            includes[{folder, target}].push_back({relative, header});
        }
    }

    void Visit(const std::string& folder, std::map<std::string, int>& state, std::vector<std::string>& path,
               std::vector<std::string>& found) const {
        state[folder] = 1;
        path.push_back(folder);
        auto it = edges.find(folder);
        if (it != edges.end()) {
            for (const std::string& next : it->second) {
                if (!found.empty()) break;
                if (state[next] == 1) {
                    auto from = std::find(path.begin(), path.end(), next);
                    found.assign(from, path.end());
                    found.push_back(next);
                } else if (state[next] == 0 && edges.count(next)) {
                    Visit(next, state, path, found);
                }
            }
        }
        path.pop_back();
        state[folder] = 2;
    }
};

}  // namespace KagiroRacing::Testing
