// The car mesh asset reader: a small fixture, its refusals and a seeded mutation loop over the corpus.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/scenery/byte_mutations.h"
#include "scenery/car_mesh_asset.h"

namespace KagiroRacing {
namespace {

// A file that can't be opened gives an empty vector here, not an error, so callers check the
// result. Binary mode and stream buffer iterators keep each byte, including whitespace.
std::vector<std::uint8_t> Corpus() {
    std::ifstream in(std::string(KAGIRO_WORLD_CORPUS) + "/car_mesh_small.bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Raw asset bytes written field by field, so malformed assets can be spelled out.
struct Raw {
    std::vector<std::uint8_t> bytes;
    Raw& Int(std::int32_t v) {
        // Low byte first: 1 becomes 01 00 00 00 and -4 becomes FC FF FF FF. The cast to unsigned
        // makes the shift plain for negative values too.
        for (int s = 0; s < 32; s += 8) bytes.push_back(static_cast<std::uint8_t>(std::uint32_t(v) >> s));
        return *this;
    }
    Raw& Name(const std::string& name) {
        // The length goes in front and no terminator follows, so "Body" takes 4 + 4 bytes.
        Int(static_cast<std::int32_t>(name.size()));
        bytes.insert(bytes.end(), name.begin(), name.end());
        return *this;
    }
    Raw& Vertices(int n) {
        // The values are all alike because these cases test counts and indices, not shapes; they
        // only need to be finite.
        for (int k = 0; k < n * CarMeshRecord::VertexFloats; ++k) Int(0x3F800000);  // 1.0f
        return *this;
    }
    // One mesh of three vertices whose first vertex's y holds the given float bits.
    Raw& OddVertex(const std::string& name, std::uint32_t bits) {
        // The two threes are the vertex count and the index count.
        Name(name).Int(3).Int(3);
        Int(0x3F800000).Int(static_cast<std::int32_t>(bits));
        // Starts at 2 because x and the odd y are already written; the block still holds three
        // whole vertices, so only the odd value can cause a refusal.
        for (int k = 2; k < 3 * CarMeshRecord::VertexFloats; ++k) Int(0x3F800000);
        return Int(0).Int(1).Int(2);
    }
    // One mesh with n vertices and the given indices.
    Raw& Mesh(const std::string& name, int n, const std::vector<std::int32_t>& indices) {
        // The index count comes from the list, but n isn't checked against the indices, which lets
        // a case point past its vertices.
        Name(name).Int(n).Int(static_cast<std::int32_t>(indices.size())).Vertices(n);
        for (std::int32_t i : indices) Int(i);
        return *this;
    }
};

TEST(CarMeshAsset, ReadsTheFixture) {
    const CarMeshReadResult read = CarMeshAsset::Read(Corpus());
    ASSERT_TRUE(read.Ok()) << read.error;
    ASSERT_EQ(read.meshes.size(), 3u);
    struct Expected {
        const char* name;
        const char* part;
        const char* material;
        int vertices;
        int indices;
    };
    // The part is the text before the first "::" and the material the text after the last, so
    // "A::B::C" gives A and C. A name without "::" is its own material and belongs to "Body".
    const Expected expected[] = {
        {"WheelFL::Rubber", "WheelFL", "Rubber", 3, 3},
        {"Chassis", "Body", "Chassis", 4, 6},
        {"A::B::C", "A", "C", 3, 3},
    };
    for (std::size_t k = 0; k < std::size(expected); ++k) {
        const CarMeshRecord& mesh = read.meshes[k];
        EXPECT_EQ(mesh.name, expected[k].name);
        EXPECT_EQ(mesh.Part(), expected[k].part);
        EXPECT_EQ(mesh.Material(), expected[k].material);
        EXPECT_EQ(mesh.VertexCount(), expected[k].vertices);
        EXPECT_EQ(static_cast<int>(mesh.indices.size()), expected[k].indices);
    }
    // Second vertex of the chassis: position (0.5, 0.2, 0), normal up, texture (1, 0).
    const std::vector<float> second(read.meshes[1].vertices.begin() + 8, read.meshes[1].vertices.begin() + 16);
    EXPECT_EQ(second, (std::vector<float>{0.5f, 0.2f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(read.meshes[1].indices, (std::vector<std::int32_t>{0, 1, 2, 0, 2, 3}));
}

TEST(CarMeshAsset, WriteThenReadGivesTheSameMeshes) {
    const CarMeshReadResult first = CarMeshAsset::Read(Corpus());
    ASSERT_TRUE(first.Ok());
    const std::vector<std::uint8_t> bytes = CarMeshAsset::Write(first.meshes);
    // Comparing bytes and not meshes also pins the layout and order that Write produces.
    EXPECT_EQ(bytes, Corpus());
}

// Such a count is a valid empty asset, unlike a count too large for the data, which is refused
// below.
TEST(CarMeshAsset, ACountOfZeroOrLessHoldsNoMeshes) {
    for (std::int32_t count : {0, -1, -100000}) {
        const CarMeshReadResult read = CarMeshAsset::Read(Raw().Int(count).bytes);
        EXPECT_TRUE(read.Ok()) << count << ": " << read.error;
        EXPECT_TRUE(read.meshes.empty());
    }
}

TEST(CarMeshAsset, RefusesMalformedAssetsWhole) {
    const Raw good = Raw().Int(2).Mesh("Body::Papaya", 3, {0, 1, 2}).Mesh("HaloPillar::Carbon", 3, {2, 1, 0});
    // Works on a copy, so the good asset stays whole for the other cases. Dropping 2 bytes leaves
    // half of the last four-byte index.
    auto truncated = [&](std::size_t drop) {
        Raw r = good;
        r.bytes.resize(r.bytes.size() - drop);
        return r;
    };
    struct Case {
        const char* what;
        Raw raw;
    };
    // Most cases break a single rule in otherwise well-formed bytes. The vertex count 0x7FFFFFFF
    // would also wrap in 32-bit arithmetic: times 8 floats it becomes -8, which a plain size
    // comparison would let through.
    const Case cases[] = {
        {"no bytes", Raw()},
        {"short count", Raw{{1, 0}}},
        {"count beyond the data", Raw().Int(1000000)},
        {"zero name length", Raw().Int(1).Int(0).Int(0).Int(0).Int(0)},
        {"empty name", Raw().Int(1).Mesh("", 3, {0, 1, 2})},
        {"negative name length", Raw().Int(1).Int(-4).Int(3).Int(3)},
        {"name beyond the data", Raw().Int(1).Int(50).Int(0).Int(0)},
        {"negative vertex count", Raw().Int(1).Name("Body").Int(-1).Int(0)},
        {"negative index count", Raw().Int(1).Name("Body").Int(0).Int(-3)},
        {"index count not a multiple of three", Raw().Int(1).Mesh("Body", 3, {0, 1})},
        {"vertex count beyond the data", Raw().Int(1).Name("Body").Int(0x7FFFFFFF).Int(0)},
        {"index equal to the vertex count", Raw().Int(1).Mesh("Body", 3, {0, 1, 3})},
        {"negative index", Raw().Int(1).Mesh("Body", 3, {0, -1, 2})},
        {"index into no vertices", Raw().Int(1).Mesh("Body", 0, {0, 0, 0})},
        {"duplicate name", Raw().Int(2).Mesh("Body", 3, {0, 1, 2}).Mesh("Body", 3, {0, 1, 2})},
        {"last index cut", truncated(2)},
        {"second mesh missing", Raw().Int(2).Mesh("Body::Papaya", 3, {0, 1, 2})},
        {"bytes after the last mesh", Raw(good).Int(7)},
        {"NaN vertex", Raw().Int(1).OddVertex("Body", 0x7FC00000u)},
        {"infinite vertex", Raw().Int(2).Mesh("Body::Papaya", 3, {0, 1, 2}).OddVertex("Wing", 0xFF800000u)},
    };
    // The base has to be accepted first, or the cut and extended copies of it could be refused for
    // some other reason.
    ASSERT_TRUE(CarMeshAsset::Read(good.bytes).Ok());
    for (const Case& c : cases) {
        const CarMeshReadResult read = CarMeshAsset::Read(c.raw.bytes);
        EXPECT_FALSE(read.Ok()) << c.what;
        // Some cases fail only in their second mesh, such as the duplicate name; the empty list
        // shows that the good first mesh is dropped as well.
        EXPECT_TRUE(read.meshes.empty()) << c.what;
    }
}

// Seeded byte flips, cuts and splices of the corpus: every result is either whole and consistent or refused
// with nothing kept.
TEST(CarMeshAsset, MutatedCorpusIsReadWholeOrRefused) {
    const std::vector<std::uint8_t> corpus = Corpus();
    ASSERT_FALSE(corpus.empty());
    // The fixed seed makes a failure repeatable. One generator runs through all iterations, so
    // each input depends on the draws before it.
    std::mt19937 random(20261218u);
    int refused = 0;
    constexpr int Iterations = 4000;
    for (int iteration = 0; iteration < Iterations; ++iteration) {
        const std::vector<std::uint8_t> bytes = Mutate(corpus, random);
        const CarMeshReadResult read = CarMeshAsset::Read(bytes);
        if (!read.Ok()) {
            ++refused;
            EXPECT_TRUE(read.meshes.empty());
            continue;
        }
        for (const CarMeshRecord& mesh : read.meshes) {
            // A mutation may hit a float or a name and still leave a readable asset, so accepted
            // results are checked for consistency and not compared with the corpus.
            EXPECT_EQ(mesh.vertices.size() % CarMeshRecord::VertexFloats, 0u);
            EXPECT_EQ(mesh.indices.size() % 3, 0u);
            for (std::int32_t i : mesh.indices) {
                EXPECT_GE(i, 0);
                EXPECT_LT(i, mesh.VertexCount());
            }
        }
    }
    // Without a single refusal the loop would not have exercised the failing paths at all.
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace KagiroRacing
