#include "track/track_catalog.h"

#include <gtest/gtest.h>

#include "track/circuit.h"

namespace KagiroRacing {
namespace {

class TrackCatalogTest : public ::testing::Test {
protected:
    void TearDown() override {
        TrackCatalog::Activate("kagiro");
        const char* names[] = {"卡吉罗", "银石", "摩纳哥", "蒙扎", "斯帕", "因特拉戈斯"};
        for (int i = 0; i < TrackCatalog::Count; ++i) TrackCatalog::All()[i].DisplayName = names[i];
    }
};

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
    for (const char* id : {"Monza", "", "MONACO", "nowhere"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(TrackCatalog::Get(id).Id, "kagiro");
        EXPECT_EQ(TrackCatalog::IndexOf(id), 0);
        EXPECT_EQ(TrackCatalog::Label(id), "卡吉罗");
        TrackCatalog::Activate("spa");
        TrackCatalog::Activate(id);
        EXPECT_EQ(TrackCatalog::Active().Id, "kagiro");
    }
}

TEST_F(TrackCatalogTest, ActiveEntryDrivesTheCircuitStatics) {
    EXPECT_EQ(TrackCatalog::Active().Id, "kagiro");
    TrackCatalog::Activate("monaco");
    EXPECT_FLOAT_EQ(Circuit::Length(), 3337.0f);
    EXPECT_FLOAT_EQ(Circuit::HalfWidth(), 5.5f);
}

TEST_F(TrackCatalogTest, RenamesAreSeenEverywhereAndChangeNothingElse) {
    for (auto& entry : TrackCatalog::All()) entry.DisplayName = "Renamed " + entry.Id;
    EXPECT_EQ(TrackCatalog::Label("monza"), "Renamed monza");
    EXPECT_EQ(TrackCatalog::Get("monza").Name(), "Renamed monza");
    EXPECT_FLOAT_EQ(TrackCatalog::Get("monza").Length, 5793.0f);
    EXPECT_FLOAT_EQ(TrackCatalog::Get("monza").Barrier, 20.0f);
    EXPECT_EQ(TrackCatalog::IndexOf("monza"), 3);
}

}  // namespace
}  // namespace KagiroRacing
