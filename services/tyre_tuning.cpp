/*
 * Reads, writes and applies a tuning document whose circuits may each replace its top-level
 * values. Applying for a circuit uses the first entry with that id; if there is none, or it has no
 * values, the top level serves. ApplyRoadFor makes the same choice through Override.
 */
#include "services/tyre_tuning.h"

namespace KagiroRacing {

bool KagiroJsonRead(const engine::JsonValue& in, CircuitTuning& value) {
    if (!engine::json_detail::ReadField(in, "id", value.id)) return false;
    auto it = in.find("values");
    // A missing or null set is valid and means no override; a set that is present but unreadable
    // fails the entry.
    if (it == in.end() || it->is_null()) return true;
    RaceParameters values;
    if (!engine::json_detail::Read(*it, values)) return false;
    value.values = std::move(values);
    return true;
}

void KagiroJsonWrite(engine::JsonValue& out, const CircuitTuning& value) {
    out = engine::JsonValue::object();
    engine::json_detail::WriteField(out, "id", value.id);
    if (value.values) engine::json_detail::WriteField(out, "values", *value.values);
}

const CircuitTuning* TyreTuning::Override(std::string_view circuitId) const {
    for (const CircuitTuning& entry : trackSettings)
        if (entry.id == circuitId) return entry.values ? &entry : nullptr;
    return nullptr;
}

bool TyreTuning::ApplyFor(std::string_view circuitId, RaceRules& rules) {
    // Checked before any rule is touched, because the identity is applied last, after the
    // override's values have been accepted.
    if (!GameIdentity::Valid(gameName, teamNames, trackNames)) return false;
    for (CircuitTuning& entry : trackSettings) {
        if (entry.id != circuitId) continue;
        if (!entry.values) break;
        if (!entry.values->Apply(rules)) return false;
        GameIdentity::Apply(gameName, teamNames, trackNames);
        return true;
    }
    return Apply(rules);
}

bool TyreTuning::ApplyRoadFor(std::string_view circuitId, VehiclePhysics& vehicle) const {
    const CircuitTuning* entry = Override(circuitId);
    return entry != nullptr ? entry->values->ApplyRoad(vehicle) : ApplyRoad(vehicle);
}

bool TyreTuning::ApplyRoomDocument(const engine::JsonValue& document, RaceRules& rules) {
    TyreTuning tuning;
    if (!engine::json_detail::Read(document, tuning)) return false;
    return tuning.Apply(rules);
}

bool TyreTuning::ReadValid(const engine::JsonValue& document, TyreTuning& out) {
    if (!engine::json_detail::Read(document, out)) return false;
    // Completed before the check, so Validate sees the filled-in document. On false, out may
    // already have been written to.
    out.Complete();
    return out.Validate();
}

}  // namespace KagiroRacing
