#pragma once

#include <optional>
#include <vector>

#include "engine/math/vector3.h"
#include "world/rail_bay.h"
#include "world/rail_contour.h"

namespace KagiroRacing {

class Circuit;
struct ContactBody;

// The circuit's continuous steel guardrails: three rows of bays (left rail, right rail, pit wall)
// that dent under impacts, or act as rigid walls when not destructible. Their drawing reads the bays' dents.
class BreakableBarriers {
public:
    static constexpr float BayLength = 8.0f;

    // A body reaching one rail face.
    struct Touch {
        int side = 0;
        bool outer = false;
        int towards = 0;
        float s = 0.0f;              // track distance of the contact
        float dent = 0.0f;           // the rail's dent there before the impact, into the rail
        engine::Vector3 right;       // the centre line's right vector at the body
        engine::Vector3 normal;      // the rail face's normal, from the body into the rail
        float reach = 0.0f;          // the box's reach towards the rail
        float penetration = 0.0f;    // how far the box is past the face (may be slightly negative)
        float closing = 0.0f;        // closing speed before the impact
    };
    // What a deformable rail gives back to a touching body.
    struct Push {
        engine::Vector3 velocity;   // the body's velocity after the impact and the scrape
        float delta = 0.0f;         // speed lost along the normal
        float absorbed = 0.0f;      // energy the rail took, joules
        float slide = 0.0f;         // sliding speed along the rail
        float frictionWork = 0.0f;  // energy the scrape took in this step
        float overlap = 0.0f;       // how far the body must move out of the dented face
    };

    explicit BreakableBarriers(const Circuit& track);
    ~BreakableBarriers();
    BreakableBarriers(const BreakableBarriers&) = delete;
    BreakableBarriers& operator=(const BreakableBarriers&) = delete;

    const Circuit* track;
    RailContour contour;
    std::vector<RailBay> bays;  // row r, bay j at r x count + j
    int count = 0;
    float step = 0.0f;
    bool Destructible = true;

    int Row(int side, bool outer) const { return count * (outer ? 2 : (side >= 0 ? 1 : 0)); }
    int Wrap(int n) const {
        // Indices a bay or so off the lap need no division.
        if (n >= 0 && n < count) return n;
        if (n < 0 && n >= -count) return n + count;
        if (n >= count && n < 2 * count) return n - count;
        return ((n % count) + count) % count;
    }

    int Id(float s, int side, bool outer) const;
    RailBay& At(float s, int side, bool outer) { return bays[Id(s, side, outer)]; }
    float Dent(float s, int side, bool outer) const;
    float Edge(float s, int side, bool outer) const;
    engine::Vector3 Point(float s, int side, bool outer) const;
    engine::Vector3 Normal(float s, int side) const;
    float Weight(float s, float center) const;
    void Deform(float s, int side, bool outer, float amount);
    // Whether the body reaches the face of the rail on side (outer: the pit wall) moving towards it.
    std::optional<Touch> Reach(const ContactBody& body, int side, bool outer, int towards) const;
    // A deformable rail's answer to a touch: dents the rail and slows the body (as it is after the
    // touch's impact).
    Push Absorb(const Touch& touch, const ContactBody& body, float dt);
    void Reset();

private:
    float Length() const;
    float Wrapped(float s) const;
};

}  // namespace KagiroRacing
