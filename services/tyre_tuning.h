#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/race_parameters.h"

namespace KagiroRacing {

// One circuit's complete parameter set inside a tuning document.
struct CircuitTuning {
    std::string id;
    // Absent: the circuit uses the document's top level.
    std::optional<RaceParameters> values;
};

bool KagiroJsonRead(const engine::JsonValue& in, CircuitTuning& value);
void KagiroJsonWrite(engine::JsonValue& out, const CircuitTuning& value);

// The tuning document as the service publishes it: the 49 parameters, then per-circuit overrides.
struct TyreTuning : RaceParameters {
    std::vector<CircuitTuning> trackSettings;

    // The document for one circuit: its override (a complete set, absent keys at their defaults) with
    // the top level's identity, else the top level. False changes nothing.
    bool ApplyFor(std::string_view circuitId, RaceRules& rules);
    // The off-road values alone, of the override when there is one.
    bool ApplyRoadFor(std::string_view circuitId, VehiclePhysics& vehicle) const;

    // A document an online room carries: read whole, then its own top-level set applied (no
    // per-circuit override is picked). False when it does not read or is refused; nothing changes then.
    static bool ApplyRoomDocument(const engine::JsonValue& document, RaceRules& rules);
    // The same reading and checks, without applying anything: false when the document does not read
    // or is refused, else `out` holds it (completed).
    static bool ReadValid(const engine::JsonValue& document, TyreTuning& out);

private:
    const CircuitTuning* Override(std::string_view circuitId) const;
};

KAGIRO_JSON_RECORD(TyreTuning, KAGIRO_RACE_PARAMETER_FIELDS, trackSettings)

}  // namespace KagiroRacing
