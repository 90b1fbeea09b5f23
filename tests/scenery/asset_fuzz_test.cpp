// Seeded mutation loops over the corpus of the scenery readers (imported scenery records, the street
// circuit's harbour and town): every mutated input is read consistently or refused, never crashes, and
// the harbour reader never lets an index outside the outline through.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/scenery/byte_mutations.h"
#include "scenery/city_records.h"
#include "scenery/imported_scenery.h"

namespace KagiroRacing {
namespace {

// Reads in binary so that no byte is translated. A file that cannot be opened gives an empty
// vector and no error, which is why callers first assert that it is not empty.
std::vector<std::uint8_t> CorpusFile(const char* name) {
    std::ifstream in(std::string(KAGIRO_WORLD_CORPUS) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ImportedSceneryFuzz, CorpusReadsWholeAndMutationsStayConsistent) {
    const auto corpus = CorpusFile("scenery_small.bin");
    ASSERT_FALSE(corpus.empty());
    const SceneryReadResult whole = ImportedSceneryAsset::Read(corpus);
    ASSERT_TRUE(whole.Ok()) << whole.error;
    ASSERT_EQ(whole.meshes.size(), 4u);
    // Writing back what was read must give the same bytes, so the reader may not drop or alter
    // anything in the corpus.
    EXPECT_EQ(ImportedSceneryAsset::Write(whole.meshes), corpus);

    // The standard fixes this engine's sequence for a given seed, so a failing iteration can be
    // replayed.
    std::mt19937 random(20261218u);
    int refused = 0;
    for (int iteration = 0; iteration < 4000; ++iteration) {
        const auto bytes = Mutate(corpus, random);
        // A mutation may leave the input readable, so neither outcome is an error by itself. A
        // refused read can still return the meshes before its fault, and those are checked too.
        const SceneryReadResult read = ImportedSceneryAsset::Read(bytes);
        refused += !read.Ok();
        // Records before a fault are whole: triangle lists of finite numbers, never more than the bytes held.
        std::size_t floats = 0;
        for (const SceneryMeshRecord& mesh : read.meshes) {
            EXPECT_EQ(mesh.vertices.size() % (3 * SceneryMeshRecord::VertexFloats), 0u);
            floats += mesh.vertices.size();
        }
        // Each float takes four input bytes, so a larger total would mean values made up or read
        // past the end.
        EXPECT_LE(floats * 4, bytes.size());
    }
    // Without a single refusal, the loop would not have exercised the reader's error paths.
    EXPECT_GT(refused, 0);
}

TEST(ImportedSceneryFuzz, HugeCountsAreRefusedBeforeAllocating) {
    // Mesh count, name length and vertex count near the int32 limit in a 40-byte file.
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* what;
    };
    // Appends the low byte first, so 1 becomes 01 00 00 00.
    auto word = [](std::vector<std::uint8_t>& out, std::uint32_t v) {
        for (int s = 0; s < 32; s += 8) out.push_back(static_cast<std::uint8_t>(v >> s));
    };
    std::vector<Case> cases;
    {
        Case c{{}, "mesh count"};
        word(c.bytes, 0x7FFFFFFF);
        cases.push_back(c);
    }
    {
        Case c{{}, "name length"};
        word(c.bytes, 1);
        // The name claims about two billion bytes, but the file ends here.
        word(c.bytes, 0x7FFFFFF0);
        cases.push_back(c);
    }
    {
        // A one-letter name and four floats of 1.0 lead the reader on to the vertex count. That
        // count times the size of a vertex exceeds int32, so a size worked out in 32 bits would
        // wrap round.
        Case c{{}, "vertex count"};
        word(c.bytes, 1);
        word(c.bytes, 1);
        c.bytes.push_back('T');
        for (int k = 0; k < 4; ++k) word(c.bytes, 0x3F800000);
        word(c.bytes, 0x7FFFFFFD);
        cases.push_back(c);
    }
    {
        // One vertex makes no triangle. Six words follow the count, so the file does not simply
        // stop there.
        Case c{{}, "vertex count not in threes"};
        word(c.bytes, 1);
        word(c.bytes, 0);
        for (int k = 0; k < 4; ++k) word(c.bytes, 0);
        word(c.bytes, 1);
        for (int k = 0; k < 6; ++k) word(c.bytes, 0);
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        const SceneryReadResult read = ImportedSceneryAsset::Read(c.bytes);
        EXPECT_FALSE(read.Ok()) << c.what;
        // The fault lies in the first record, so there is no earlier mesh to keep.
        EXPECT_TRUE(read.meshes.empty()) << c.what;
    }
}

TEST(CityRecordsFuzz, HarbourAndTownTextsReadOrRefuseCleanly) {
    const auto waterBytes = CorpusFile("monaco_water_small.json");
    const auto townBytes = CorpusFile("monaco_buildings_small.json");
    ASSERT_FALSE(waterBytes.empty());
    ASSERT_FALSE(townBytes.empty());
    std::string error;
    WaterPolygon water;
    ASSERT_TRUE(ReadWaterPolygon(std::string(waterBytes.begin(), waterBytes.end()), water, error)) << error;
    EXPECT_EQ(water.triangles.size(), 6u);
    CityData town;
    ASSERT_TRUE(ReadCityData(std::string(townBytes.begin(), townBytes.end()), town, error)) << error;
    EXPECT_EQ(town.buildings.size(), 2u);

    std::mt19937 random(7u);
    int refusedWater = 0;
    for (int iteration = 0; iteration < 3000; ++iteration) {
        const auto bytes = Mutate(waterBytes, random);
        WaterPolygon read;
        // A refusal must leave both lists empty, so no half-read outline reaches the caller.
        if (!ReadWaterPolygon(std::string(bytes.begin(), bytes.end()), read, error)) {
            ++refusedWater;
            EXPECT_TRUE(read.xz.empty() && read.triangles.empty());
            continue;
        }
        EXPECT_EQ(read.xz.size() % 2, 0u);
        EXPECT_EQ(read.triangles.size() % 3, 0u);
        // Coordinates come in x, z pairs, so an index must stay below half their number: six
        // values allow 0 to 2.
        for (int index : read.triangles) {
            EXPECT_GE(index, 0);
            EXPECT_LT(static_cast<std::size_t>(index), read.xz.size() / 2);
        }
        // The town text takes its turn in rounds where the harbour text was accepted. Either
        // result is fine; what counts is that the reader returns. Both share one generator, so an
        // added draw changes the later mutations.
        const auto townMutated = Mutate(townBytes, random);
        CityData city;
        ReadCityData(std::string(townMutated.begin(), townMutated.end()), city, error);
    }
    EXPECT_GT(refusedWater, 0);
}

TEST(CityRecords, TownFootprintsOutsideAnyRealCircuitAreRefused) {
    struct Case {
        const char* text;
        const char* error;  // null: read
    };
    // Each limit works by itself: the building named wall keeps its coordinates within 10000 m,
    // yet its side from -6000 to 6000 is 12000 m long and is refused. A footprint of a single
    // point is not an error to the reader.
    const Case cases[] = {
        {R"({"buildings":[{"name":"a","height":20,"base":3,"xz":[0,0,30,0,30,40]}]})", nullptr},
        {R"({"buildings":[{"name":"short","height":20,"base":3,"xz":[0,0]}]})", nullptr},
        {R"({"buildings":[{"name":"far","height":20,"base":3,"xz":[0,0,71000,0,0,40]}]})",
         "outline coordinate outside +-10000 m in building \"far\""},
        {R"({"buildings":[{"name":"tall","height":9000,"base":3,"xz":[0,0,30,0,30,40]}]})",
         "height outside 0..500 m in building \"tall\""},
        {R"({"buildings":[{"name":"sunk","height":20,"base":-5000,"xz":[0,0,30,0,30,40]}]})",
         "base outside +-1000 m in building \"sunk\""},
        {R"({"buildings":[{"name":"wall","height":20,"base":3,"xz":[-6000,0,6000,0,0,40]}]})",
         "wall longer than 1000 m in building \"wall\""},
        {"[]", "not a city record"},
    };
    for (const Case& c : cases) {
        CityData city;
        std::string error;
        const bool read = ReadCityData(c.text, city, error);
        EXPECT_EQ(read, c.error == nullptr) << c.text;
        if (c.error != nullptr) {
            EXPECT_EQ(error, c.error) << c.text;
            // One bad building refuses the whole text, so the city stays empty.
            EXPECT_TRUE(city.buildings.empty()) << c.text;
        }
    }
}

TEST(CityRecords, HarbourFaultsAreNamed) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Each text shows one fault. Three vertices allow indices 0 to 2, which makes 3 the first one
    // outside.
    const Case cases[] = {{"not json", "not a water polygon record"},
                          {R"({"xz":[0,0,1,0,1],"triangles":[]})", "odd number of outline coordinates"},
                          {R"({"xz":[0,0,1,0],"triangles":[]})", "fewer than three outline vertices"},
                          {R"({"xz":[0,0,1,0,1,1],"triangles":[0,1]})", "triangle list not in threes"},
                          {R"({"xz":[0,0,1,0,1,1],"triangles":[0,1,3]})", "triangle index 3 outside the outline"},
                          {R"({"xz":[0,0,1,0,1,1],"triangles":[0,-1,2]})", "triangle index -1 outside the outline"}};
    for (const Case& c : cases) {
        WaterPolygon water;
        std::string error;
        EXPECT_FALSE(ReadWaterPolygon(c.text, water, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

}  // namespace
}  // namespace KagiroRacing
