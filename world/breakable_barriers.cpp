/*
 * Keeps the dents of the guardrails as one offset per bay and works out what happens when a car
 * touches a rail. Reach comes first: it tests and measures a contact without changing anything.
 * Its Touch then goes to Absorb, which turns impact energy into a deeper dent and returns the
 * slowed velocity and the remaining overlap. Deform writes the offsets, and Dent and Edge blend
 * them back into a smooth face, so later contacts meet the dented shape. Track distances wrap
 * around the lap.
 */
#include "world/breakable_barriers.h"

#include <algorithm>
#include <cmath>

#include "track/pit_access.h"
#include "track/circuit.h"
#include "track/pit_lane.h"
#include "world/contact_body.h"
#include "world/rail_material.h"
#include "world/solid_box.h"

namespace KagiroRacing {

using engine::Vector3;

namespace {
constexpr float Pi = 3.14159265358979f;
// Eases from 0 to 1 with a flat slope at both ends, which keeps kinks out of the dent at the bay
// centres. The input must already lie in 0..1.
float SmoothStep01(float f) {
    return 3.0f * f * f - 2.0f * f * f * f;
}
}  // namespace

BreakableBarriers::BreakableBarriers(const Circuit& t) : track(&t), contour(t) {
    const PitLane& pit = t.Pit();
    float length = Length();
    // Rounds the number of bays up and shrinks them to fit, so the row closes without a gap. A
    // 5001 m lap gets 626 bays of about 7.99 m.
    count = std::max(1, static_cast<int>(std::ceil(length / BayLength)));
    step = length / static_cast<float>(count);
    bays.resize(3 * count);
    for (int r = 0; r < 3; ++r) {
        for (int j = 0; j < count; ++j) {
            RailBay& bay = bays[r * count + j];
            bay.distance = (static_cast<float>(j) + 0.5f) * step;
            bay.side = r == 0 ? -1 : 1;
            bay.outer = r == 2;
            bay.edge = bay.outer ? pit.Barrier() : contour.Edge(bay.distance, bay.side);
            // The right rail is left out at pit openings and the pit wall exists only along the
            // pit lane; each is decided at the bay's centre.
            if (r == 1) bay.exists = !pit.Opening(bay.distance);
            if (r == 2) bay.exists = pit.InRange(bay.distance);
            bay.center = t.Point(bay.distance, bay.edge * static_cast<float>(bay.side));
            // The sample is the centre line's, not the bay row's wrap.
            int sample = t.Wrap(static_cast<int>(std::floor(bay.distance / t.Step())));
            bay.normal = t.Rights()[sample] * static_cast<float>(bay.side);
            bay.orientation = t.Rotation(bay.distance);
        }
    }
}

BreakableBarriers::~BreakableBarriers() = default;

float BreakableBarriers::Length() const {
    return track->Definition().Length;
}

// Using floor brings negative distances round as well: -3 on a 5000 m lap becomes 4997. Rounding
// can still give exactly the lap length, which is why Id limits its index to the last bay.
float BreakableBarriers::Wrapped(float s) const {
    float length = Length();
    return std::clamp(s - length * std::floor(s / length), 0.0f, length);
}

int BreakableBarriers::Id(float s, int side, bool outer) const {
    s = Wrapped(s);
    return Row(side, outer) + std::min(count - 1, static_cast<int>(std::floor(s / step)));
}

float BreakableBarriers::Dent(float s, int side, bool outer) const {
    s = Wrapped(s);
    // Offsets belong to bay centres, hence the half step. With 8 m bays, s = 10 gives u = 0.75, so
    // bay 1 counts for about 0.84 and bay 0 for the rest. Before the first centre b is -1, which
    // wraps to the last bay.
    float u = s / step - 0.5f;
    float b = std::floor(u);
    float t = SmoothStep01(std::clamp(u - b, 0.0f, 1.0f));
    int row = Row(side, outer);
    int i = static_cast<int>(b);
    float o0 = bays[row + Wrap(i)].offset;
    float o1 = bays[row + Wrap(i + 1)].offset;
    return o0 + (o1 - o0) * t;
}

float BreakableBarriers::Edge(float s, int side, bool outer) const {
    float base = outer ? track->Pit().Barrier() : contour.Edge(s, side);
    return base + Dent(s, side, outer);
}

Vector3 BreakableBarriers::Point(float s, int side, bool outer) const {
    return track->Point(s, Edge(s, side, outer) * static_cast<float>(side));
}

Vector3 BreakableBarriers::Normal(float s, int side) const {
    s = Wrapped(s);
    int sample = track->Wrap(static_cast<int>(std::floor(s / track->Step())));
    return track->Rights()[sample] * static_cast<float>(side);
}

// A cosine bell: 1 at the centre, about 0.28 one bay away and 0 from 1.55 bays on.
float BreakableBarriers::Weight(float s, float center) const {
    float x = std::fabs(track->Delta(s, center)) / (1.55f * step);
    return x < 1.0f ? 0.5f + 0.5f * std::cos(Pi * x) : 0.0f;
}

void BreakableBarriers::Deform(float s, int side, bool outer, float amount) {
    s = Wrapped(s);
    float u = s / step - 0.5f;
    int c = static_cast<int>(std::floor(u));
    float t = SmoothStep01(std::clamp(u - static_cast<float>(c), 0.0f, 1.0f));
    int row = Row(side, outer);
    float w0 = Weight(s, bays[row + Wrap(c)].distance);
    float w1 = Weight(s, bays[row + Wrap(c + 1)].distance);
    // This is the weight that Dent would read at s. Dividing by it makes the dent at s grow by the
    // full amount wherever the hit falls between two centres, unless a bay is missing or reaches
    // its limit.
    float norm = std::max(0.1f, w0 + t * (w1 - w0));
    for (int k = c - 2; k <= c + 3; ++k) {
        RailBay& bay = bays[row + Wrap(k)];
        if (!bay.exists) continue;
        float h = Weight(s, bay.distance) / norm;
        if (h <= 0.0f) continue;
        bay.offset = std::clamp(bay.offset + h * amount, -RailMaterial::MaxDent, RailMaterial::MaxDent);
    }
}

// The sign of towards is the lateral direction being tested, +1 for right. It may be opposite to
// side, in which case the rail is met from its other face.
std::optional<BreakableBarriers::Touch> BreakableBarriers::Reach(const ContactBody& body, int side, bool outer,
                                                                 int towards) const {
    const float s = body.distance;
    if (!bays[Id(s, side, outer)].exists) return std::nullopt;
    if (outer && PitAccess::Opening(*track, s, 1.6f)) return std::nullopt;

    const float sideF = static_cast<float>(side);
    const float towardsF = static_cast<float>(towards);
    Touch touch;
    touch.side = side;
    touch.outer = outer;
    touch.towards = towards;
    touch.s = s;
    float dent0 = Dent(s, side, outer);
    // Slope of the face per metre of track, from two samples half a metre apart: edges of 7.95 and
    // 8.05 give 0.2.
    float k = (Edge(s + 0.25f, side, outer) - Edge(s - 0.25f, side, outer)) * 2.0f;

    Vector3 r = track->Rights()[track->Wrap(body.index)];
    Vector3 direction = track->Direction(s);
    Vector3 h(direction.x, 0.0f, direction.z);
    float hl = h.Magnitude();
    h = hl > 0.00001f ? h / hl : Vector3::Zero();
    // Tilts the normal by the slope, so a dented or narrowing rail also pushes along the track.
    Vector3 n = r * towardsF - h * (k * sideF * towardsF);
    float nl = n.Magnitude();
    n = nl > 0.00001f ? n / nl : Vector3::Zero();

    SolidBox box = SolidBox::Car(body, body.position);
    float radius = box.Radius(n);
    float c = Vector3::Dot(n, r * towardsF);
    // Turns the box's extent along the normal into a sideways reach. The floor of 0.7 keeps a
    // steep face from stretching it by more than about 1.43 times.
    float reach = (radius + 0.1f) / std::max(c, 0.7f);

    // For a right rail at 8 m, a body at 7.2 m and a reach of 1 m, the penetration is 0.2 m. Down
    // to -0.012 it still counts, so a car leaning on the rail keeps its contact.
    float p = reach + (body.lateral - Edge(s, side, outer) * sideF) * towardsF;
    if (p < -0.012f) return std::nullopt;
    float closing = Vector3::Dot(n, body.velocity);
    if (closing < -0.05f) return std::nullopt;
    touch.dent = std::max(0.0f, dent0 * towardsF * sideF);
    touch.right = r;
    touch.normal = n;
    touch.reach = reach;
    touch.penetration = p;
    touch.closing = closing;
    return touch;
}

BreakableBarriers::Push BreakableBarriers::Absorb(const Touch& touch, const ContactBody& body, float dt) {
    const float sideF = static_cast<float>(touch.side);
    const float towardsF = static_cast<float>(touch.towards);
    const Vector3 n = touch.normal;
    const float closing = touch.closing;
    const float depth = std::max(touch.penetration, 0.0f);
    const float d0 = touch.dent;
    Push push;
    float add = 0.0f;
    if (closing > 0.001f) {
        float energy = body.mass * closing * closing * 0.5f;
        float travel = RailMaterial::Travel(d0, energy);
        // The dent grows no deeper than the car has pushed in, even if the energy would carry it
        // further.
        add = std::min(depth, travel);
        float d1 = d0 + add;
        float work = RailMaterial::Work(std::min(d1, RailMaterial::MaxDent)) - RailMaterial::Work(d0);
        // When the energy is used up or the dent is at its limit, all the energy along the normal
        // is taken; otherwise only the work of this dent is.
        push.absorbed = (d1 >= 2.9999f || energy < work) ? energy : work;
        // Speed left after the energy loss: 800 kg closing at 5 m/s and losing 6400 J keeps 3 m/s,
        // so delta is 2.
        push.delta = closing - std::sqrt(std::max(0.0f, closing * closing - 2.0f * push.absorbed / body.mass));
    }
    Vector3 v = body.velocity;
    Vector3 vt = v - n * Vector3::Dot(n, v);
    float slide = vt.Magnitude();
    // Scrape loss is a steady part that grows with depth plus 0.22 of the impact's speed loss.
    // Capping it at the sliding speed stops friction from reversing the car.
    float g = std::min(slide, 0.45f * dt * std::clamp((touch.penetration + 0.012f) / 0.05f, 0.0f, 1.0f) +
                                  0.22f * push.delta);
    push.frictionWork = body.mass * 0.5f * (slide * slide - (slide - g) * (slide - g));
    Vector3 next = v - n * push.delta;
    if (slide > 0.0001f) next -= vt / slide * g;
    push.velocity = next;
    push.slide = slide;
    // Must come before the overlap below, which reads the new dent through Edge. The sign turns a
    // push along towards into an offset away from the road.
    if (add > 0.0f) Deform(touch.s, touch.side, touch.outer, add * towardsF * sideF);
    push.overlap = touch.reach + (body.lateral - Edge(touch.s, touch.side, touch.outer) * sideF) * towardsF;
    return push;
}

void BreakableBarriers::Reset() {
    for (RailBay& bay : bays) bay.Reset();
}

}  // namespace KagiroRacing
