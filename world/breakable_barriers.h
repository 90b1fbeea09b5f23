#pragma once

#include <vector>

#include "engine/math/vector3.h"
#include "world/rail_bay.h"
#include "world/rail_contour.h"

namespace KagiroRacing {

class Circuit;
class RaceCar;
class BreakableRailVisuals;

// The circuit's continuous steel guardrails: three rows of bays (left rail, right rail, pit wall)
// that dent under impacts, or act as rigid walls when not destructible.
class BreakableBarriers {
public:
    static constexpr float BayLength = 8.0f;

    explicit BreakableBarriers(Circuit& track);

    Circuit* track;
    RailContour contour;
    std::vector<RailBay> bays;  // row r, bay j at r x count + j
    int count = 0;
    float step = 0.0f;
    BreakableRailVisuals* visuals = nullptr;
    bool Destructible = true;

    int Row(int side, bool outer) const { return count * (outer ? 2 : (side >= 0 ? 1 : 0)); }
    int Wrap(int n) const { return ((n % count) + count) % count; }

    int Id(float s, int side, bool outer) const;
    RailBay& At(float s, int side, bool outer) { return bays[Id(s, side, outer)]; }
    float Dent(float s, int side, bool outer) const;
    float Edge(float s, int side, bool outer) const;
    engine::Vector3 Point(float s, int side, bool outer) const;
    engine::Vector3 Normal(float s, int side) const;
    float Weight(float s, float center) const;
    void Deform(float s, int side, bool outer, float amount);
    bool Resolve(RaceCar& car, float time, float dt);
    bool Contact(RaceCar& car, int side, bool outer, int towards, float time, float dt);
    void Reset();
    void Step(float dt);

private:
    float Length() const;
    float Wrapped(float s) const;
};

}  // namespace KagiroRacing
