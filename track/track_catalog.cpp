/*
 * Keeps the circuits in one array for the whole process, found by index or by id. Get and Label go
 * through IndexOf and return references into that array, so a later SetDisplayName shows through
 * references already held.
 */
#include "track/track_catalog.h"

namespace KagiroRacing {

namespace {

// The pace ratios live next to the ids in TrackDefinition::PaceRatio.
std::array<TrackDefinition, TrackCatalog::Count> MakeDefaults() {
    // TrackDefinition has no default constructor, so fewer than Count entries do not compile. The
    // order is the index order, and the first entry is also the fallback of IndexOf.
    return {
        TrackDefinition("kagiro", "卡吉罗", "JAPAN", "KAGIRO CIRCUIT", 5807.0f, 6.5f, 20.0f),
        TrackDefinition("silverstone", "银石", "GREAT BRITAIN", "SILVERSTONE", 5891.0f, 7.5f, 22.0f),
        TrackDefinition("monaco", "摩纳哥", "MONACO", "CIRCUIT DE MONACO", 3337.0f, 5.5f, 8.8f),
        TrackDefinition("monza", "蒙扎", "ITALY", "AUTODROMO NAZIONALE MONZA", 5793.0f, 6.25f, 20.0f),
        TrackDefinition("spa", "斯帕", "BELGIUM", "SPA-FRANCORCHAMPS", 7004.0f, 6.0f, 20.0f),
        TrackDefinition("interlagos", "因特拉戈斯", "BRAZIL", "INTERLAGOS", 4309.0f, 6.75f, 20.0f),
    };
}

std::array<TrackDefinition, TrackCatalog::Count>& Catalog() {
    // Built on the first call, so static initialization in other source files can already use it.
    static std::array<TrackDefinition, TrackCatalog::Count> all = MakeDefaults();
    return all;
}

}  // namespace

const std::array<TrackDefinition, TrackCatalog::Count>& TrackCatalog::All() {
    return Catalog();
}

void TrackCatalog::SetDisplayName(int index, std::string name) {
    if (index < 0 || index >= Count) return;
    Catalog()[index].DisplayName = std::move(name);
}

int TrackCatalog::IndexOf(std::string_view id) {
    const auto& all = All();
    for (int i = 0; i < Count; ++i) {
        if (all[i].Id == id) return i;
    }
    return 0;
}

const TrackDefinition& TrackCatalog::Get(std::string_view id) {
    return All()[IndexOf(id)];
}

const std::string& TrackCatalog::Label(std::string_view id) {
    return Get(id).DisplayName;
}

}  // namespace KagiroRacing
