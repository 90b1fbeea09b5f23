// Writes every sound clip of the game as a mono 48 kHz 16-bit WAV file into the given folder.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/clips/clip_synth.h"

using KagiroRacing::ClipSynth;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: clip_generator OUTPUT_FOLDER\n");
        return 2;
    }
    std::filesystem::path folder = argv[1];
    std::error_code ec;
    // An existing folder is no error here, so a second run goes on and replaces the clips already
    // in it.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "clip_generator: cannot create %s: %s\n", folder.c_str(), ec.message().c_str());
        return 1;
    }
    for (const std::string& name : ClipSynth::Names()) {
        std::vector<unsigned char> bytes = ClipSynth::EncodeWav(ClipSynth::Synthesize(name));
        std::filesystem::path path = folder / (name + ".wav");
        // Each clip is written under a temporary name in the same folder, so the rename stays
        // within one file system and a failed write leaves an earlier .wav as it was.
        std::filesystem::path temp = folder / (name + ".wav.tmp");
        {
            // The inner block closes the stream before the rename below moves the file.
            std::ofstream file(temp, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
            if (!file) {
                std::fprintf(stderr, "clip_generator: cannot write %s\n", temp.c_str());
                return 1;
            }
        }
        // Replaces a clip of the same name left by an earlier run.
        std::filesystem::rename(temp, path, ec);
        if (ec) {
            std::fprintf(stderr, "clip_generator: cannot write %s: %s\n", path.c_str(), ec.message().c_str());
            return 1;
        }
    }
    return 0;
}
