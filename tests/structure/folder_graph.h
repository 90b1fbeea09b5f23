#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace KagiroRacing::Testing {

// Which folder of a source tree includes headers of which other folders, read from the quoted #include lines
// of every .h and .cpp below the given folders. A header counts for the longest given folder it lies in, else
// for its top-level folder ("engine/core" counts as "engine"); a given sub-folder ("engine/render") is a
// folder of its own, left out of its parent.
class FolderGraph {
public:
    struct Include {
        std::string file;    // relative to the root
        std::string header;  // as written in the #include
    };

    FolderGraph(const std::filesystem::path& root, const std::vector<std::string>& folders) : folders(folders) {
        for (const std::string& folder : folders) {
            const std::filesystem::path dir = root / folder;
            if (!std::filesystem::is_directory(dir)) continue;
            edges[folder];
            for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
                const auto ext = entry.path().extension();
                if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
                const std::string relative = std::filesystem::relative(entry.path(), root).generic_string();
                if (FolderOf(relative) != folder) continue;
                Read(entry.path(), relative, folder);
            }
        }
    }

    // The folder a file or header path counts for.
    std::string FolderOf(const std::string& path) const {
        std::string best;
        for (const std::string& folder : folders)
            if (folder.size() > best.size() && path.compare(0, folder.size() + 1, folder + "/") == 0) best = folder;
        if (!best.empty()) return best;
        const auto slash = path.find('/');
        return slash == std::string::npos ? std::string() : path.substr(0, slash);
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
    std::vector<std::string> folders;

    void Read(const std::filesystem::path& file, const std::string& relative, const std::string& folder) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            const auto start = line.find_first_not_of(" \t");
            if (start == std::string::npos || line.compare(start, 8, "#include") != 0) continue;
            const auto open = line.find('"', start);
            const auto close = open == std::string::npos ? open : line.find('"', open + 1);
            if (close == std::string::npos) continue;
            const std::string header = line.substr(open + 1, close - open - 1);
            const std::string target = FolderOf(header);
            if (target.empty() || target == folder) continue;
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

// An include of a library's folder that reaches the folder of another library which the first does not
// link, directly or through its libraries.
struct UndeclaredInclude {
    std::string file;
    std::string header;
    std::string library;
    std::string missing;
};

// Every such include below the root, for libraries given as (target, folder, the targets it links).
template <typename Library>
std::vector<UndeclaredInclude> UndeclaredIncludes(const std::filesystem::path& root,
                                                  const std::vector<Library>& libraries) {
    std::vector<std::string> folders;
    std::map<std::string, const Library*> byFolder;
    for (const Library& library : libraries) {
        folders.push_back(library.folder);
        byFolder[library.folder] = &library;
    }
    const FolderGraph graph(root, folders);
    std::vector<UndeclaredInclude> found;
    for (const auto& [pair, includes] : graph.includes) {
        auto from = byFolder.find(pair.first);
        auto to = byFolder.find(pair.second);
        if (from == byFolder.end() || to == byFolder.end()) continue;
        const auto& links = from->second->links;
        if (std::find(links.begin(), links.end(), to->second->name) != links.end()) continue;
        for (const auto& include : includes)
            found.push_back({include.file, include.header, from->second->name, to->second->name});
    }
    return found;
}

}  // namespace KagiroRacing::Testing
