/*
 * Checks the built-in circuit table through its lookups by id, by index and by label, and then
 * through circuits built from two of its entries. The order of the table is part of the contract:
 * entry 0 is also the answer for an id that is not found. Ratio is measured against 5807, the
 * length of that same entry.
 */
#include "track/track_catalog.h"

#include <gtest/gtest.h>

#include "tests/race/car_fixture.h"
#include "track/circuit.h"

namespace KagiroRacing {
namespace {

class TrackCatalogTest : public ::testing::Test {};

struct CatalogRow {
    const char* id;
    int index;
    float length, halfWidth, barrier, paceRatio;
    bool expansion, street, compactPit;
    const char* country;
    const char* title;
};

TEST_F(TrackCatalogTest, EntriesMatchTheBuiltInTable) {
    const CatalogRow rows[] = {
        {"kagiro", 0, 5807, 6.5f, 20, 1.0f, false, false, false, "JAPAN", "KAGIRO CIRCUIT"},
        {"silverstone", 1, 5891, 7.5f, 22, 0.95747817f, false, false, false, "GREAT BRITAIN", "SILVERSTONE"},
        {"monaco", 2, 3337, 5.5f, 8.8f, 0.80150604f, false, true, true, "MONACO", "CIRCUIT DE MONACO"},
        {"monza", 3, 5793, 6.25f, 20, 1.15f, true, false, false, "ITALY", "AUTODROMO NAZIONALE MONZA"},
        {"spa", 4, 7004, 6, 20, 1.4f, true, false, true, "BELGIUM", "SPA-FRANCORCHAMPS"},
        {"interlagos", 5, 4309, 6.75f, 20, 1.05f, true, false, true, "BRAZIL", "INTERLAGOS"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        const TrackDefinition& d = TrackCatalog::Get(row.id);
        EXPECT_EQ(d.Id, row.id);
        EXPECT_EQ(TrackCatalog::IndexOf(row.id), row.index);
        // Get hands out the table entry itself and not a copy, so the addresses must agree as well
        // as the values.
        EXPECT_EQ(&TrackCatalog::All()[row.index], &d);
        EXPECT_FLOAT_EQ(d.Length, row.length);
        EXPECT_FLOAT_EQ(d.HalfWidth, row.halfWidth);
        EXPECT_FLOAT_EQ(d.Barrier, row.barrier);
        EXPECT_FLOAT_EQ(d.PaceRatio(), row.paceRatio);
        EXPECT_FLOAT_EQ(d.Ratio(), row.length / 5807.0f);
        EXPECT_EQ(d.Expansion(), row.expansion);
        EXPECT_EQ(d.Street(), row.street);
        EXPECT_EQ(d.CompactPit(), row.compactPit);
        EXPECT_EQ(d.Country, row.country);
        EXPECT_EQ(d.Title, row.title);
    }
    EXPECT_EQ(TrackCatalog::Get("kagiro").Ratio(), 1.0f);
    EXPECT_EQ(TrackCatalog::Get("monaco").Ratio(), 3337.0f / 5807.0f);
}

TEST_F(TrackCatalogTest, UnknownIdsFallBackToTheFirstCircuit) {
    // Two of the ids differ from real ones just in letter case, so the match is case sensitive.
    // IndexOf answers 0 and not -1, which a caller cannot tell from a true kagiro.
    for (const char* id : {"Monza", "", "MONACO", "nowhere"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(TrackCatalog::Get(id).Id, "kagiro");
        EXPECT_EQ(TrackCatalog::IndexOf(id), 0);
        EXPECT_EQ(TrackCatalog::Label(id), "卡吉罗");
    }
}

TEST_F(TrackCatalogTest, EachCircuitReadsItsOwnEntry) {
    // Both circuits are alive together, so a definition kept in one shared place would show up as
    // monaco reporting kagiro's 5807.
    auto monaco = Testing::StadiumCircuit("monaco");
    auto kagiro = Testing::StadiumCircuit("kagiro");
    EXPECT_EQ(monaco->Definition().Id, "monaco");
    EXPECT_FLOAT_EQ(monaco->Length(), 3337.0f);
    EXPECT_FLOAT_EQ(monaco->HalfWidth(), 5.5f);
    EXPECT_FLOAT_EQ(monaco->Pit().Entry(), -275.0f);
    EXPECT_FLOAT_EQ(kagiro->Length(), 5807.0f);
    EXPECT_FLOAT_EQ(kagiro->Pit().Entry(), -390.0f);
}

TEST_F(TrackCatalogTest, LabelsAreTheDisplayNames) {
    // In catalog order, with one name for each index below Count; adding a circuit means adding
    // its name here.
    const char* names[] = {"卡吉罗", "银石", "摩纳哥", "蒙扎", "斯帕", "因特拉戈斯"};
    for (int i = 0; i < TrackCatalog::Count; ++i) {
        const TrackDefinition& entry = TrackCatalog::All()[i];
        EXPECT_EQ(entry.Name(), names[i]) << entry.Id;
        EXPECT_EQ(TrackCatalog::Label(entry.Id), names[i]) << entry.Id;
    }
}

}  // namespace
}  // namespace KagiroRacing
