// Every range rule of the tuning document at its bounds: the bound itself is accepted, the nearest
// value beyond it refused (one whole step beyond for whole-number rules), with nothing applied.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "services/tyre_tuning.h"
#include "tests/services/rules_snapshot.h"

namespace KagiroRacing {
namespace {

using Set = std::function<void(RaceParameters&, float)>;

struct Rule {
    const char* field;
    float lo, hi;
    Set set;
    bool whole = false;     // the next refused value is one away
    bool loAccepted = true;  // false where another rule refuses the lower bound itself
};

// Sets one element of an array field.
Set At(std::vector<float> RaceParameters::*field, size_t i) {
    return [field, i](RaceParameters& p, float v) { (p.*field)[i] = v; };
}
// Sets every element (for arrays whose elements must not decrease).
Set All(std::vector<float> RaceParameters::*field) {
    return [field](RaceParameters& p, float v) {
        for (float& x : p.*field) x = v;
    };
}
Set Scalar(float RaceParameters::*field) {
    return [field](RaceParameters& p, float v) { p.*field = v; };
}
// Sets one element of an array whose elements must not decrease; the others follow it only as far as
// the range allows, so a value beyond the range stays the one element out of it.
Set Ordered(std::vector<float> RaceParameters::*field, size_t i, float lo, float hi) {
    return [field, i, lo, hi](RaceParameters& p, float v) {
        std::vector<float>& a = p.*field;
        a[i] = v;
        if (std::isnan(v)) return;
        const float inside = std::clamp(v, lo, hi);
        for (size_t j = 0; j < a.size(); ++j) {
            if (j < i) a[j] = std::min(a[j], inside);
            if (j > i) a[j] = std::max(a[j], inside);
        }
    };
}
// One circuit tier's AI lap-time cell: the minimum (its maximum rises with it) or the maximum (its
// minimum falls with it).
Set AIMinimum(size_t i) {
    return [i](RaceParameters& p, float v) {
        p.aiMinSeconds[i] = v;
        p.aiMaxSeconds[i] = std::max(p.aiMaxSeconds[i], v);
    };
}
Set AIMaximum(size_t i) {
    return [i](RaceParameters& p, float v) {
        p.aiMaxSeconds[i] = v;
        p.aiMinSeconds[i] = std::min(p.aiMinSeconds[i], v);
    };
}
Set ERSFlag(size_t i) {
    return [i](RaceParameters& p, float v) { p.ersTracks[i] = static_cast<int>(v); };
}

RaceParameters Document() {
    RaceParameters p;
    p.aiOffsetPercent = {-2, 0, 2};
    p.aiDefaultLapSeconds = {80, 90, 100};
    return p;
}

std::vector<Rule> Rules() {
    using P = RaceParameters;
    std::vector<Rule> rules = {
        {"lobbyChoiceSeconds", 1, 30, Scalar(&P::lobbyChoiceSeconds)},
        {"lobbyTyreSeconds", 1, 30, Scalar(&P::lobbyTyreSeconds)},
        {"lobbyDefaultTyre", 0, 2, [](P& p, float v) { p.lobbyDefaultTyre = static_cast<int>(v); }, true},
        {"ersDelayPercentPerTenth", 0, 100, Scalar(&P::ersDelayPercentPerTenth)},
        {"pitStopKph", 0, 15, Scalar(&P::pitStopKph)},
        {"wetGrip", 0.1f, 2, Scalar(&P::wetGrip)},
        {"wetNewIndex", 0.01f, 3, Scalar(&P::wetNewIndex)},
        {"wetRainWear", 0, 1, Scalar(&P::wetRainWear)},
        {"wetDryWear", 0, 1, Scalar(&P::wetDryWear)},
        {"aiRainExtraSeconds", 0, 60, Scalar(&P::aiRainExtraSeconds)},
        {"damageSevereKph", 20, 500, Scalar(&P::damageSevereKph), false, false},
        {"ersMultiplier", 1, 2, Scalar(&P::ersMultiplier)},
        {"rainProbability", 0, 1, Scalar(&P::rainProbability)},
        {"lightRainChance", 0, 1, Scalar(&P::lightRainChance)},
        {"dryingRatio", 0, 3, Scalar(&P::dryingRatio)},
        {"rainGripMultiplier", 0.1f, 1, Scalar(&P::rainGripMultiplier)},
        {"offRoadGripMultiplier", 0.1f, 1, Scalar(&P::offRoadGripMultiplier)},
        {"offRoadSpeedMultiplier", 0.1f, 1, Scalar(&P::offRoadSpeedMultiplier)},
        {"offRoadDrag", 0, 30, Scalar(&P::offRoadDrag)},
        {"offRoadDeceleration", 0.1f, 40, Scalar(&P::offRoadDeceleration)},
        {"mechanicalGrip", 1, 50, Scalar(&P::mechanicalGrip)},
        {"aerodynamicGrip", 0, 0.02f, Scalar(&P::aerodynamicGrip)},
        {"aiMechanicalGrip", 1, 50, Scalar(&P::aiMechanicalGrip)},
        {"aiAerodynamicGrip", 0, 0.02f, Scalar(&P::aiAerodynamicGrip)},
        {"aiOffsetPercent", -99, 100, All(&P::aiOffsetPercent)},
        {"aiDefaultLapSeconds", 1, 600, All(&P::aiDefaultLapSeconds)},
        {"aiPitLapInterval", 1, 50, All(&P::aiPitLapInterval), true},
        {"aiPitTotalSeconds", 3, 120, All(&P::aiPitTotalSeconds)},
        {"ersOpportunitySeconds", 5, 600, All(&P::ersOpportunitySeconds)},
        {"rainDurationRatio", 0.01f, 1, All(&P::rainDurationRatio)},
        {"ersTracks", 0, 1, ERSFlag(4), true},
        {"ersTracks first", 0, 1, ERSFlag(0), true},
        {"ersTracks last", 0, 1, ERSFlag(5), true},
        // The thresholds rise strictly and stay below the severe speed.
        {"damageThresholdKph 0", 20, std::nextafter(190.0f, 0.0f), At(&P::damageThresholdKph, 0)},
        {"damageThresholdKph 1", std::nextafter(160.0f, 200.0f), 499.99f,
         [](P& p, float v) {
             p.damageThresholdKph[1] = v;
             p.damageSevereKph = 500;
         }},
        // The minimum and maximum lap times of one circuit tier move together.
        {"aiMinSeconds", 45, 240, AIMinimum(7)},
        {"aiMaxSeconds", 45, 240, AIMaximum(2)},
        {"aiMinSeconds first", 45, 240, AIMinimum(0)},
        {"aiMinSeconds last", 45, 240, AIMinimum(11)},
        {"aiMaxSeconds first", 45, 240, AIMaximum(0)},
        {"aiMaxSeconds last", 45, 240, AIMaximum(11)},
    };
    // The ordered arrays element by element: the first and the last each alone beyond the range.
    struct OrderedArray {
        const char* field;
        std::vector<float> RaceParameters::*member;
        float lo, hi;
        bool whole = false;
    };
    const OrderedArray ordered[] = {
        {"aiOffsetPercent", &P::aiOffsetPercent, -99, 100},
        {"aiDefaultLapSeconds", &P::aiDefaultLapSeconds, 1, 600},
        {"aiPitLapInterval", &P::aiPitLapInterval, 1, 50, true},
        {"aiPitTotalSeconds", &P::aiPitTotalSeconds, 3, 120},
        {"ersOpportunitySeconds", &P::ersOpportunitySeconds, 5, 600},
        {"rainDurationRatio", &P::rainDurationRatio, 0.01f, 1},
    };
    for (const OrderedArray& a : ordered) {
        const size_t last = (Document().*a.member).size() - 1;
        rules.push_back({a.field, a.lo, a.hi, Ordered(a.member, 0, a.lo, a.hi), a.whole});
        rules.push_back({a.field, a.lo, a.hi, Ordered(a.member, last, a.lo, a.hi), a.whole});
    }
    struct Array {
        const char* field;
        std::vector<float> RaceParameters::*member;
        float lo, hi;
    };
    const Array arrays[] = {
        {"newIndex", &P::newIndex, 0.01f, 3},
        {"wearPerLap", &P::wearPerLap, 0, 1},
        {"brakeLossPerSecond", &P::brakeLossPerSecond, 0, 0.1f},
        {"brakeLossCap", &P::brakeLossCap, 0, 0.5f},
        {"dryGrip", &P::dryGrip, 0.1f, 2},
        {"rainWearPerLap", &P::rainWearPerLap, 0, 1},
        {"damageFactor", &P::damageFactor, 0.1f, 1},
        {"damageWearPerLap", &P::damageWearPerLap, 0, 1},
        {"damageRepairSeconds", &P::damageRepairSeconds, 0.1f, 30},
        {"ersPhaseSeconds", &P::ersPhaseSeconds, 0.1f, 30},
    };
    // Each element of the unordered arrays is checked: the first and the last.
    for (const Array& a : arrays) {
        const size_t last = (RaceParameters{}.*a.member).size() - 1;
        rules.push_back({a.field, a.lo, a.hi, At(a.member, 0)});
        rules.push_back({a.field, a.lo, a.hi, At(a.member, last)});
    }
    return rules;
}

TEST(TuningRanges, EveryRuleAcceptsItsBoundsAndRefusesBeyondThem) {
    for (const Rule& rule : Rules()) {
        SCOPED_TRACE(rule.field);
        const float below = rule.whole ? rule.lo - 1 : std::nextafter(rule.lo, -std::numeric_limits<float>::infinity());
        const float above = rule.whole ? rule.hi + 1 : std::nextafter(rule.hi, std::numeric_limits<float>::infinity());
        struct Try {
            float value;
            bool accepted;
        };
        for (const Try t : {Try{rule.lo, rule.loAccepted}, Try{rule.hi, true}, Try{below, false}, Try{above, false},
                            Try{std::nanf(""), false}, Try{std::numeric_limits<float>::infinity(), false}}) {
            if (rule.whole && !std::isfinite(t.value)) continue;
            RaceRules rules;
            RaceParameters{}.Apply(rules);
            const Testing::Snapshot before = Testing::Take(rules);
            RaceParameters doc = Document();
            rule.set(doc, t.value);
            EXPECT_EQ(doc.Apply(rules), t.accepted) << "value " << t.value;
            if (!t.accepted) {
                EXPECT_EQ(Testing::Take(rules), before) << "value " << t.value;
            }
        }
    }
    RaceRules rules;
    RaceParameters{}.Apply(rules);
}

// Every array of the document holds exactly its number of elements: one fewer or one more (the added
// element a copy of the last, so it is in range and in order) is refused with nothing applied; an empty
// array is refused too, except the three that an empty array completes or switches off.
TEST(TuningRanges, EveryArrayOfAnotherLengthIsRefused) {
    using P = RaceParameters;
    struct Length {
        const char* field;
        std::function<void(P&, int)> grow;  // by -1 or +1 elements, or 0 to empty it
        bool emptyAccepted = false;
    };
    auto Of = [](auto P::*member) {
        return [member](P& p, int by) {
            auto& a = p.*member;
            if (by == 0)
                a.clear();
            else if (by < 0)
                a.pop_back();
            else
                a.push_back(a.back());
        };
    };
    const std::vector<Length> lengths = {
        {"teamNames", Of(&P::teamNames)},
        {"trackNames", Of(&P::trackNames)},
        {"newIndex", Of(&P::newIndex)},
        {"wearPerLap", Of(&P::wearPerLap)},
        {"brakeLossPerSecond", Of(&P::brakeLossPerSecond)},
        {"brakeLossCap", Of(&P::brakeLossCap)},
        {"dryGrip", Of(&P::dryGrip), true},
        {"aiOffsetPercent", Of(&P::aiOffsetPercent), true},
        {"aiDefaultLapSeconds", Of(&P::aiDefaultLapSeconds), true},
        {"rainWearPerLap", Of(&P::rainWearPerLap)},
        {"aiMinSeconds", Of(&P::aiMinSeconds)},
        {"aiMaxSeconds", Of(&P::aiMaxSeconds)},
        {"damageThresholdKph", Of(&P::damageThresholdKph)},
        {"damageFactor", Of(&P::damageFactor)},
        {"damageWearPerLap", Of(&P::damageWearPerLap)},
        {"damageRepairSeconds", Of(&P::damageRepairSeconds)},
        {"aiPitLapInterval", Of(&P::aiPitLapInterval)},
        {"aiPitTotalSeconds", Of(&P::aiPitTotalSeconds)},
        {"ersOpportunitySeconds", Of(&P::ersOpportunitySeconds)},
        {"ersPhaseSeconds", Of(&P::ersPhaseSeconds)},
        {"ersTracks", Of(&P::ersTracks)},
        {"rainDurationRatio", Of(&P::rainDurationRatio)},
    };
    for (const Length& length : lengths) {
        for (const int by : {-1, 1, 0}) {
            SCOPED_TRACE(std::string(length.field) + " grown by " + std::to_string(by));
            RaceRules rules;
            RaceParameters{}.Apply(rules);
            const Testing::Snapshot before = Testing::Take(rules);
            RaceParameters doc = Document();
            length.grow(doc, by);
            const bool accepted = by == 0 && length.emptyAccepted;
            EXPECT_EQ(doc.Apply(rules), accepted);
            if (!accepted) {
                EXPECT_EQ(Testing::Take(rules), before);
            }
        }
    }
    RaceRules rules;
    RaceParameters{}.Apply(rules);
}

TEST(TuningRanges, TheRevisionAndTheAISpeedIndexAreNotChecked) {
    RaceRules rules;
    RaceParameters doc = Document();
    doc.revision = -7;
    doc.aiSpeedIndex = {-1000.0f, std::nanf("")};
    EXPECT_TRUE(doc.Apply(rules));
    RaceParameters{}.Apply(rules);
}

}  // namespace
}  // namespace KagiroRacing
