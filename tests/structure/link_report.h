#pragma once

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace KagiroRacing::Testing {

// The tab-separated lines of one of the build's reports, each as its leading fields and the words of
// the field after them (empty when the line has no such field); lines with fewer fields are skipped.
inline std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> ReadReportLines(
    const std::string& path, size_t leading) {
    std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        std::string field;
        while (std::getline(split, field, '\t')) fields.push_back(field);
        if (fields.size() < leading) continue;
        std::vector<std::string> words;
        if (fields.size() > leading) {
            std::stringstream text(fields[leading]);
            for (std::string word; text >> word;) words.push_back(word);
        }
        fields.resize(leading);
        lines.emplace_back(std::move(fields), std::move(words));
    }
    return lines;
}

// One program of the build's link report: its floor ("simulation" or "drawing"), target, file and every
// target, library file and flag it links, directly or through its libraries.
struct LinkedProgram {
    std::string kind;
    std::string name;
    std::string file;
    std::vector<std::string> links;
};

// The report the build writes beside the structure tests, one tab-separated line a program.
inline std::vector<LinkedProgram> ReadLinkReport(const std::string& path) {
    std::vector<LinkedProgram> programs;
    for (auto& [fields, links] : ReadReportLines(path, 3))
        programs.push_back({fields[0], fields[1], fields[2], std::move(links)});
    return programs;
}

// One library of the build's library report: its target, its folder and every target it links,
// directly or through its libraries.
struct LinkedLibrary {
    std::string name;
    std::string folder;
    std::vector<std::string> links;
};

inline std::vector<LinkedLibrary> ReadLibraryReport(const std::string& path) {
    std::vector<LinkedLibrary> libraries;
    for (auto& [fields, links] : ReadReportLines(path, 2)) libraries.push_back({fields[0], fields[1], std::move(links)});
    return libraries;
}

// The shared libraries a 64-bit ELF program names as needed (its DT_NEEDED entries); empty when the file is
// missing or not such a program.
inline std::vector<std::string> NeededLibraries(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> needed;
    Elf64_Ehdr header;
    if (bytes.size() < sizeof header) return needed;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return needed;
    auto section = [&](size_t index, Elf64_Shdr& out) {
        const size_t at = header.e_shoff + index * sizeof(Elf64_Shdr);
        if (index >= header.e_shnum || at + sizeof out > bytes.size()) return false;
        std::memcpy(&out, bytes.data() + at, sizeof out);
        return out.sh_offset + out.sh_size <= bytes.size();
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr dynamic, strings;
        if (!section(i, dynamic) || dynamic.sh_type != SHT_DYNAMIC || !section(dynamic.sh_link, strings)) continue;
        for (size_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic.sh_size; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, bytes.data() + dynamic.sh_offset + at, sizeof entry);
            if (entry.d_tag == DT_NULL) break;
            if (entry.d_tag != DT_NEEDED || entry.d_un.d_val >= strings.sh_size) continue;
            const char* name = bytes.data() + strings.sh_offset + entry.d_un.d_val;
            needed.emplace_back(name, strnlen(name, strings.sh_size - entry.d_un.d_val));
        }
    }
    return needed;
}

}  // namespace KagiroRacing::Testing
