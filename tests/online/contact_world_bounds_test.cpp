// The drawn-pose contact world: cars that meet within one sub-step are stopped where they touch, and
// drawn cars are kept inside the pit lane's bounds.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/math/quaternion.h"
#include "online/online_contact_world.h"
#include "presentation/car_presenter.h"
#include "race/race_car.h"
#include "race/race_context.h"
#include "tests/online/contact_world_fixture.h"
#include "tests/race/car_fixture.h"
#include "track/circuit.h"

namespace KagiroRacing {
namespace {

using engine::Vector3;

class ContactBounds : public ContactWorldFixture {};

TEST_F(ContactBounds, CarsMeetingWithinASubStepStopWhereTheyTouch) {
    auto list = Make(2, 400.0f, 0.0f);
    const float width = OnlineContactWorld::Shape(*list[0], Vector3(), 0).halfX * 2.0f;
    // Side by side 0.5 m apart, then the second is drawn 1.4 m further left: one sub-step, clear at its
    // start, so the sweep finds the touch at 0.5 / 1.4 of the way.
    Draw(0, Vector3(0, 0, 100));
    Draw(1, Vector3(width + 0.5f, 0, 100));
    world.Constrain(list, Presenters(), false);
    const int before = world.Corrections();
    Draw(1, Vector3(width - 0.9f, 0, 100));
    world.Constrain(list, Presenters(), false);
    const float x0 = presenters[0].renderPosition.x, x1 = presenters[1].renderPosition.x;
    // The sweep meets the other box 0.015 m early (its skin): the rest of the move, 0.915 m, plus 0.002 is
    // shared between the two, leaving them 0.017 m apart (an overlap push alone would leave 0.006).
    EXPECT_NEAR(x1 - x0 - width, 0.017f, 3e-4f);
    EXPECT_NEAR(x0, -0.4585f, 3e-4f);
    EXPECT_EQ(world.Corrections(), before + 1);
}

TEST_F(ContactBounds, DrawnCarsStayInsideThePitLane) {
    const PitLane& pit = track->Pit();
    // A distance inside the lane away from the openings, and one at an opening.
    float inside = -1e9f, opening = -1e9f;
    for (float s = pit.Entry() + 1.0f; s < pit.Exit() - 1.0f; s += 1.0f) {
        if (!pit.InRange(s)) continue;
        if (pit.Opening(s) && opening < -1e8f) opening = s;
        if (!pit.Opening(s) && inside < -1e8f && s > pit.Entry() + 150.0f) inside = s;
    }
    ASSERT_GT(inside, -1e8f);
    ASSERT_GT(opening, -1e8f);
    const float trackBarrier = track->Definition().Barrier;
    struct Case {
        const char* name;
        float s;
        bool inPitLane;
        float drawn;  // lateral offset of the drawn pose
        float limit;  // lateral bound it is pulled to, before the car's half extent and margin
        float sign;   // +1: the bound is an upper one
    };
    const Case cases[] = {
        {"in the lane, drawn through the pit wall", inside, true, pit.Barrier() + 1.0f, pit.Barrier(), 1.0f},
        {"in the lane, drawn onto the track", inside, true, trackBarrier - 1.0f, trackBarrier, -1.0f},
        {"at an opening, drawn through the pit wall", opening, false, pit.Barrier() + 1.0f, pit.Barrier(), 1.0f},
        {"on the track beside the lane, drawn through the barrier", inside, false, trackBarrier + 1.0f,
         track->BarrierAt(track->Project(track->Point(inside, 0.0f)).index), 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = Make(1, c.s);
        RaceCar& car = *list[0];
        car.inPitLane = c.inPitLane;
        world.Clear();
        Draw(0, track->Point(c.s, c.drawn));
        world.Constrain(list, Presenters(), true);
        const TrackProjection p = track->Project(presenters[0].renderPosition, car.index, 34);
        const float half = OnlineContactWorld::Shape(car, presenters[0].renderPosition, 0.0f)
                               .Radius(track->Rights()[track->Wrap(p.index)]);
        EXPECT_NEAR(p.lateral, c.limit - c.sign * (half + 0.21f), 0.02f);
    }
}

}  // namespace
}  // namespace KagiroRacing
