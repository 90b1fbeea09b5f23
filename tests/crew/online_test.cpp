/*
 * Checks how crew state travels from a simulating host to a mirroring client and what happens when
 * the client takes over. CaptureOnline on the host crew yields one record per member,
 * ReceiveOnline checks a set of records and buffers it under its time, and a later CrewFrame
 * applies the buffer at the clock in online.time. The tests move that clock by hand, so a received
 * frame shows in the members only after a CrewFrame. RestoreOnlineAuthority ends mirroring: it
 * empties the buffer and leaves members that SimulateContacts can carry on from.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/crew/crew_fixture.h"

namespace KagiroRacing::Testing {
namespace {

using engine::Vector3;

// A host crew and a client crew on the same circuit.
class CrewMirrorTest : public ::testing::Test {
protected:
    // Both crews are made ready before any frame is captured or received, because a frame must
    // hold a record for every member. The client's session gets its online object before its
    // EnsureReady; the host's session is given none here.
    CrewMirrorTest() {
        host.crew.EnsureReady();
        client.session.online = &online;
        client.crew.EnsureReady();
    }
    // Returns a fresh vector, so a test can spoil or move records without touching the host's
    // members. A record's position in it is the member's index.
    std::vector<OnlineCrewState> Frame() { return host.crew.CaptureOnline(); }
    CrewWorld host;
    CrewWorld client;
    FakeOnline online;
};

// The third argument of ReceiveOnline is the host's running strike count. A cry comes from a rise
// in that count after the first frame, here 3 to 4.
TEST_F(CrewMirrorTest, BufferKeepsEightFramesAndScreamsOnceForANewStrike) {
    auto frame = Frame();
    EXPECT_TRUE(client.crew.ReceiveOnline(&frame, 1.0, 3));
    EXPECT_TRUE(client.voice.cries.empty());  // the first frame never screams
    // A frame whose time is not newer than the last one is refused, here 1.0 after 1.0.
    EXPECT_FALSE(client.crew.ReceiveOnline(&frame, 1.0, 3));
    // One record too few is refused although its time, 2.0, would be new.
    std::vector<OnlineCrewState> shorter(frame.begin(), frame.end() - 1);
    EXPECT_FALSE(client.crew.ReceiveOnline(&shorter, 2.0, 3));
    EXPECT_FALSE(client.crew.ReceiveOnline(nullptr, 2.0, 3));
    frame[9].state = static_cast<int32_t>(PitCrew::Incident::Flying);
    frame[9].x += 3.0f;
    EXPECT_TRUE(client.crew.ReceiveOnline(&frame, 2.0, 4));
    ASSERT_EQ(client.voice.cries.size(), 1u);
    // The count rises to 5 but no member is in a new strike state, so nobody cries out; the count
    // is still remembered.
    frame[9].state = 0;
    EXPECT_TRUE(client.crew.ReceiveOnline(&frame, 3.0, 5));
    EXPECT_EQ(client.voice.cries.size(), 1u);
    EXPECT_EQ(client.crew.heardStrikes, 5);
    // Times 1 to 9 make nine accepted frames for eight places, so the frame of time 1 drops out
    // and 2 is the oldest left.
    for (int k = 4; k <= 9; ++k) EXPECT_TRUE(client.crew.ReceiveOnline(&frame, k, 5));
    ASSERT_EQ(client.crew.networkFrames.size(), 8u);
    EXPECT_DOUBLE_EQ(client.crew.networkFrames.front().time, 2.0);
}

TEST_F(CrewMirrorTest, ReceivedRecordsWithUnknownStatesOrBadNumbersAreRefused) {
    LogWatch log;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        // A plain function pointer takes only lambdas without captures, so NaN and infinity are
        // passed in as arguments.
        void (*spoil)(OnlineCrewState&, float, float);
    };
    const Case cases[] = {
        {"state 7", [](OnlineCrewState& s, float, float) { s.state = 7; }},
        {"state -1", [](OnlineCrewState& s, float, float) { s.state = -1; }},
        {"x NaN", [](OnlineCrewState& s, float n, float) { s.x = n; }},
        {"yaw infinite", [](OnlineCrewState& s, float, float i) { s.yaw = i; }},
        {"age NaN", [](OnlineCrewState& s, float n, float) { s.age = n; }},
        {"medics infinite", [](OnlineCrewState& s, float, float i) { s.medics = std::vector<float>(9, i); }},
    };
    // Nothing is buffered by a refused frame, so time 1.0 can be used again for every case without
    // being refused as old.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto frame = Frame();
        c.spoil(frame[20], nan, inf);
        // The log lives through all cases, so each one is measured from its own starting count:
        // exactly one warning per refused frame.
        const int warnings = log.warnings;
        EXPECT_FALSE(client.crew.ReceiveOnline(&frame, 1.0, 0));
        EXPECT_EQ(log.warnings, warnings + 1);
        EXPECT_TRUE(client.crew.networkFrames.empty());
    }
    auto frame = Frame();
    EXPECT_FALSE(client.crew.ReceiveOnline(&frame, std::nan(""), 0));
    // Links to members that do not exist apply as none; a stage far out of range is clamped.
    frame[3].helper = 99;
    frame[3].patient = -7;
    frame[4].state = static_cast<int32_t>(PitCrew::Incident::Waiting);
    // The last entry is the stage. 1e30 is finite, so the frame is accepted, but it does not fit
    // an integer and must be clamped before conversion; it ends as 2.
    frame[4].medics = std::vector<float>{0, 0, 0, 1, 0, 0, 0, 0, 1e30f};
    ASSERT_TRUE(client.crew.ReceiveOnline(&frame, 1.0, 0));
    online.time = 1.0;
    CrewFrame(client.crew, CrewWorld::Dt);
    EXPECT_EQ(client.crew.members[3]->helper, nullptr);
    EXPECT_EQ(client.crew.members[3]->patient, nullptr);
    ASSERT_NE(client.crew.members[4]->rescue, nullptr);
    EXPECT_EQ(client.crew.members[4]->rescue->stage, 2);
}

TEST_F(CrewMirrorTest, ItDrawsBetweenTheTwoFramesAroundTheRenderClock) {
    auto a = Frame();
    auto b = Frame();
    a[0].x = 0.0f;
    b[0].x = 4.0f;
    a[0].yaw = 350.0f;
    b[0].yaw = 10.0f;
    a[1].state = 0;
    b[1].state = static_cast<int32_t>(PitCrew::Incident::Flying);
    a[1].age = 5.0f;
    b[1].age = 0.1f;
    a[2].age = b[2].age = 0.0f;
    a[2].state = b[2].state = static_cast<int32_t>(PitCrew::Incident::Waiting);
    a[2].age = 1.0f;
    b[2].age = 2.0f;
    ASSERT_TRUE(client.crew.ReceiveOnline(&a, 10.0, 1));
    ASSERT_TRUE(client.crew.ReceiveOnline(&b, 10.2, 2));
    PitCrew& crew = client.crew;
    // A quarter of the way from 10.0 to 10.2: x is 0 + 0.25 * 4 = 1 and the waiting man's age is 1
    // + 0.25 * 1 = 1.25. State and strike count are not blended and stay those of the older frame.
    online.time = 10.05;
    CrewFrame(crew, CrewWorld::Dt);
    EXPECT_NEAR(crew.members[0]->feet.x, 1.0f, 1e-4f);
    EXPECT_EQ(crew.members[1]->incident, PitCrew::Incident::Working);
    EXPECT_EQ(crew.StrikeCount(), 1);
    EXPECT_NEAR(crew.members[2]->age, 1.25f, 1e-4f);
    // Halfway, yaw 350 to 10 must pass through 0 by the short way; a plain average would give 180.
    online.time = 10.1;
    CrewFrame(crew, CrewWorld::Dt);
    EXPECT_NEAR(std::fmod(crew.members[0]->facing.EulerAngles().y + 360.0f, 360.0f), 0.0f, 0.01f);
    EXPECT_FLOAT_EQ(crew.members[1]->age, 5.0f);  // states differ: no blend
    // Before the oldest frame the oldest is held, and after the newest the newest is held, with no
    // extrapolation.
    online.time = 9.0;
    CrewFrame(crew, CrewWorld::Dt);
    EXPECT_FLOAT_EQ(crew.members[0]->feet.x, 0.0f);
    online.time = 11.0;
    CrewFrame(crew, CrewWorld::Dt);
    EXPECT_FLOAT_EQ(crew.members[0]->feet.x, 4.0f);
    EXPECT_EQ(crew.members[1]->incident, PitCrew::Incident::Flying);
    EXPECT_EQ(crew.StrikeCount(), 2);
    // The distant figure at 45 m, nothing at 170 m.
    const Vector3 feet = crew.members[5]->feet;
    client.session.cameras = {feet + Vector3(45.0f, 0.0f, 0.0f)};
    CrewFrame(crew, CrewWorld::Dt);
    EXPECT_TRUE(crew.members[5]->shown);
    EXPECT_FALSE(crew.members[5]->detailed);
    client.session.cameras = {feet + Vector3(170.0f, 0.0f, 0.0f)};
    CrewFrame(crew, CrewWorld::Dt);
    EXPECT_FALSE(crew.members[5]->shown);
    // The host draws its own crew.
    online.host = true;
    // False even with two frames still buffered.
    EXPECT_FALSE(crew.RenderNetworkCrew());
}

TEST_F(CrewMirrorTest, ARescueRoundTripsAndTheNewHostTakesTheCrewOver) {
    // The host: a man lying in the lane of team 3 with its medics on the way, another on his pit route.
    RaceCar& car = host.AddBoxedCar(3);
    car.pit.Phase = PitPhase::Selecting;
    // Gives the team time to set out, so that some members have a planned route to capture.
    for (int frame = 0; frame < 30; ++frame) CrewFrame(host.crew, CrewWorld::Dt);
    PitCrew::Member& patient = host.Member(3, 5);
    patient.feet = patient.standby + Vector3(-4.0f, 0.0f, 0.0f);
    patient.incident = PitCrew::Incident::Waiting;
    for (int step = 0; step < 20; ++step) host.crew.SimulateContacts(CrewWorld::Dt);
    ASSERT_NE(patient.rescue, nullptr);
    const auto states = Frame();
    ASSERT_TRUE(states[patient.index].medics.has_value());
    EXPECT_EQ(states[patient.index].medics->size(), 9u);

    client.AddBoxedCar(3);
    ASSERT_TRUE(client.crew.ReceiveOnline(&states, 5.0, 0));
    // One second past the only frame, which is held unchanged, so a fresh capture must match what
    // was sent.
    online.time = 6.0;
    CrewFrame(client.crew, CrewWorld::Dt);
    const auto mirrored = client.crew.CaptureOnline();
    for (size_t i = 0; i < states.size(); ++i) {
        SCOPED_TRACE(i);
        const OnlineCrewState& s = states[i];
        const OnlineCrewState& m = mirrored[i];
        EXPECT_EQ(m.state, s.state);
        EXPECT_EQ(m.helper, s.helper);
        EXPECT_EQ(m.patient, s.patient);
        EXPECT_NEAR(m.x, s.x, 1e-4f);
        EXPECT_NEAR(m.y, s.y, 1e-4f);
        EXPECT_NEAR(m.z, s.z, 1e-4f);
        // Compares angles across the wrap: 359.99 against 0.01 gives 899.98, modulo 360 is 179.98,
        // minus 180 is -0.02.
        EXPECT_NEAR(std::fmod(m.yaw - s.yaw + 540.0f, 360.0f) - 180.0f, 0.0f, 1e-2f);
        for (auto [x, y] : {std::pair{m.vx, s.vx},
                            {m.vy, s.vy},
                            {m.vz, s.vz},
                            {m.age, s.age},
                            {m.ground, s.ground},
                            {m.clock, s.clock},
                            {m.blend, s.blend},
                            {m.crouch, s.crouch},
                            {m.along, s.along},
                            {m.ax, s.ax},
                            {m.ay, s.ay},
                            {m.az, s.az},
                            {m.walk, s.walk},
                            {m.progress, s.progress}})
            EXPECT_NEAR(x, y, 1e-4f);
        EXPECT_NEAR(std::fmod(m.anchorYaw - s.anchorYaw + 540.0f, 360.0f) - 180.0f, 0.0f, 1e-2f);
        EXPECT_EQ(m.tyreJob, s.tyreJob);
        ASSERT_EQ(m.medics.has_value(), s.medics.has_value());
        if (s.medics) {
            for (size_t k = 0; k < 9; ++k) {
                // Entries 6 and 7 are angles and need the same wrapped comparison.
                if (k == 6 || k == 7) {
                    EXPECT_NEAR(std::fmod((*m.medics)[k] - (*s.medics)[k] + 540.0f, 360.0f) - 180.0f, 0.0f,
                                1e-2f);
                } else {
                    EXPECT_NEAR((*m.medics)[k], (*s.medics)[k], 1e-4f);
                }
            }
        }
    }

    // Take-over: the newest frame, the team's first car, routes rebuilt where the host had one.
    client.crew.RestoreOnlineAuthority();
    EXPECT_TRUE(client.crew.networkFrames.empty());
    int rebuilt = 0;
    for (const auto& m : client.crew.members) {
        // Stays null for a team without a car on the client, and its members must then have none
        // either.
        const RaceCar* first = nullptr;
        for (RaceCar* c : client.session.cars)
            if (c->teamId == m->team) {
                first = c;
                break;
            }
        EXPECT_EQ(m->car, first);
        EXPECT_EQ(m->routeReady, states[m->index].route);
        if (m->routeReady) {
            rebuilt++;
            EXPECT_NEAR(m->path.Length(), host.crew.members[m->index]->path.Length(), 1e-3f);
        }
    }
    // Keeps the loop from passing with no route rebuilt at all.
    EXPECT_GE(rebuilt, 5);
    // From here the client simulates the crew itself.
    online.host = true;
    // The man must leave Waiting, which shows that the rescue goes on from the mirrored state.
    for (int step = 0; step < 600; ++step) client.crew.SimulateContacts(CrewWorld::Dt);
    EXPECT_NE(client.Member(3, 5).incident, PitCrew::Incident::Waiting);
}

TEST_F(CrewMirrorTest, TheHostIsBusyWhileAnyoneWalksOrLies) {
    EXPECT_FALSE(host.crew.NetworkActive());
    // Even a trace of crouch counts as busy. It is reset below so that the second case rests on
    // the OffDuty member alone.
    host.Member(0, 0).crouch = 0.01f;
    EXPECT_TRUE(host.crew.NetworkActive());
    host.Member(0, 0).crouch = 0.0f;
    host.Member(7, 5).incident = PitCrew::Incident::OffDuty;
    EXPECT_TRUE(host.crew.NetworkActive());
}

}  // namespace
}  // namespace KagiroRacing::Testing
