/*
 * Tests the impact rules as plain values, without a car. CrashRules turns a speed in m/s into a
 * grade; DamageState accumulates such hits into a performance factor, a worst grade and a warning
 * start time, from which DamageWarning derives a flashing signal. CrushState maps energy and
 * direction to dent depths with a cap per side. CollisionFeedback queues impacts for sound until a
 * consumer takes them.
 */
#include <gtest/gtest.h>

#include "race/collision_feedback.h"
#include "race/crash_rules.h"
#include "race/crush_state.h"
#include "race/damage_state.h"
#include "race/damage_warning.h"
#include "track/track_catalog.h"

namespace KagiroRacing {
namespace {

// The built-in impact rules.
const CrashRules crash;

// Each limit belongs to the higher grade: 190 km/h is Medium, 189.99 still Light.
TEST(CrashRules, GradeAtKphThresholds) {
    struct Case {
        float kph;
        DamageGrade grade;
    };
    const Case cases[] = {{160.0f, DamageGrade::Light},  {159.99f, DamageGrade::None},
                          {190.0f, DamageGrade::Medium}, {189.99f, DamageGrade::Light},
                          {230.0f, DamageGrade::Severe}, {229.99f, DamageGrade::Medium},
                          {0.0f, DamageGrade::None},     {400.0f, DamageGrade::Severe}};
    for (const Case& c : cases) EXPECT_EQ(crash.Grade(c.kph / 3.6f), c.grade) << c.kph;
    // The rounded 44.444 m/s is 159.998 km/h and does not reach the light grade.
    EXPECT_EQ(crash.Grade(44.444f), DamageGrade::None);
}

TEST(CrashRules, TablesAndLabels) {
    EXPECT_FLOAT_EQ(crash.RepairSeconds(DamageGrade::Light), 1.8f);
    EXPECT_FLOAT_EQ(crash.RepairSeconds(DamageGrade::Medium), 2.5f);
    // Repair leaves Severe damage in place, so its repair time is 0.
    EXPECT_FLOAT_EQ(crash.RepairSeconds(DamageGrade::Severe), 0.0f);
    EXPECT_FLOAT_EQ(crash.WearPerLap(DamageGrade::Medium), 0.32f);
    EXPECT_FLOAT_EQ(crash.WearPerLap(DamageGrade::Light), 0.0f);
    EXPECT_EQ(CrashRules::Label(DamageGrade::None), "车身完好");
    EXPECT_EQ(CrashRules::Label(DamageGrade::Severe), "重度损坏");
    // A value outside the enum falls back to the None label.
    EXPECT_EQ(CrashRules::Label(static_cast<DamageGrade>(9)), "车身完好");
}

TEST(CrashRules, WheelsAt) {
    struct Case {
        float x, z;
        int mask;
    };
    // Bits are 1 front left, 2 front right, 4 rear left, 8 rear right. The sign of z picks the
    // axle, with 0 counting as front. A small x takes both wheels of that axle (0.1 in front gives
    // 1 + 2 = 3), a larger one only the wheel on its side (0.5 at the rear gives 8).
    const Case cases[] = {{-0.8f, 1.2f, 1}, {0.1f, 1.5f, 3},   {0.0f, -1.0f, 12}, {0.5f, -1.0f, 8},
                          {0.8f, 0.5f, 2},  {-0.3f, -0.2f, 4}, {0.0f, 0.0f, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(CrashRules::WheelsAt(engine::Vector3(c.x, 0.0f, c.z)), c.mask) << c.x << "," << c.z;
}

TEST(DamageState, ApplySequenceAndWarningStart) {
    DamageState d;
    EXPECT_TRUE(d.Apply(165.0f / 3.6f, 5.0f));
    EXPECT_EQ(d.Grade, DamageGrade::Light);
    EXPECT_FLOAT_EQ(d.WarningSince, 0.0f);
    EXPECT_TRUE(d.Apply(195.0f / 3.6f, 12.0f));
    // Factors multiply: 0.95 for light times 0.85 for medium is 0.8075.
    EXPECT_NEAR(d.Factor, 0.8075f, 1e-6f);
    EXPECT_EQ(d.Grade, DamageGrade::Medium);
    // The first medium hit starts the warning. Light damage left it at 0, and the second medium
    // hit below does not restart it.
    EXPECT_FLOAT_EQ(d.WarningSince, 12.0f);
    EXPECT_TRUE(d.Apply(195.0f / 3.6f, 20.0f));
    EXPECT_FLOAT_EQ(d.WarningSince, 12.0f);
    // A lighter hit after a worse one lowers the factor but keeps the grade.
    EXPECT_TRUE(d.Apply(165.0f / 3.6f, 21.0f));
    EXPECT_EQ(d.Grade, DamageGrade::Medium);
    EXPECT_EQ(d.LastImpactGrade, DamageGrade::Light);
    EXPECT_EQ(d.Hits, 4);
    EXPECT_EQ(d.Revision, 4);
    EXPECT_FALSE(d.Apply(100.0f / 3.6f, 22.0f));
    EXPECT_EQ(d.Hits, 4);

    EXPECT_TRUE(d.Apply(240.0f / 3.6f, 30.0f));
    EXPECT_EQ(d.Grade, DamageGrade::Severe);
    EXPECT_FLOAT_EQ(d.Factor, 0.0f);
    int revision = d.Revision;
    // Severe is final: neither another severe hit nor a lighter one changes the state or its
    // Revision.
    EXPECT_FALSE(d.Apply(240.0f / 3.6f, 31.0f));
    EXPECT_FALSE(d.Apply(170.0f / 3.6f, 31.0f));
    EXPECT_EQ(d.Revision, revision);
}

TEST(DamageState, RepairOnlyLightOrMedium) {
    DamageState d;
    d.Repair();
    // Repairing an undamaged car changes nothing, so Revision does not move.
    EXPECT_EQ(d.Revision, 0);
    d.Apply(200.0f / 3.6f, 3.0f);
    d.ProgressiveLoss = 0.2;
    int revision = d.Revision;
    d.Repair();
    EXPECT_EQ(d.Grade, DamageGrade::None);
    EXPECT_FLOAT_EQ(d.Factor, 1.0f);
    EXPECT_DOUBLE_EQ(d.ProgressiveLoss, 0.0);
    EXPECT_FLOAT_EQ(d.WarningSince, 0.0f);
    EXPECT_EQ(d.Revision, revision + 1);
    d.Apply(250.0f / 3.6f, 4.0f);
    revision = d.Revision;
    d.Repair();
    EXPECT_EQ(d.Grade, DamageGrade::Severe);
    EXPECT_EQ(d.Revision, revision);
}

TEST(DamageState, ProgressiveLossPerDistance) {
    DamageState medium;
    medium.Apply(200.0f / 3.6f, 1.0f);
    medium.AddDistance(1000.0f);
    // Medium wear of 0.32 per lap is spread over 5807 m, so 1000 m cost 0.32 * 1000 / 5807 =
    // 0.0551. Negative distance is ignored, and light damage has a rate of 0.
    EXPECT_NEAR(medium.ProgressiveLoss, 0.32 * 1000.0 / 5807.0, 1e-6);
    EXPECT_NEAR(medium.ProgressiveLoss, 0.0551, 1e-4);
    medium.AddDistance(-5.0f);
    EXPECT_NEAR(medium.ProgressiveLoss, 0.0551, 1e-4);
    DamageState light;
    light.Apply(170.0f / 3.6f, 1.0f);
    light.AddDistance(1000.0f);
    EXPECT_DOUBLE_EQ(light.ProgressiveLoss, 0.0);
}

TEST(DamageWarning, FlashAndCycle) {
    DamageState d;
    EXPECT_EQ(DamageWarning::Cycle(d, 5.0f), -1);
    EXPECT_FALSE(DamageWarning::Flash(d, 10.1f));
    d.Apply(200.0f / 3.6f, 10.0f);
    struct Case {
        float time;
        bool flash;
    };
    // The warning starts at 10 s. The time 9.0 lies before that and still reads as lit.
    const Case cases[] = {{10.1f, true},  {14.5f, true}, {10.3f, false},
                          {10.7f, false}, {9.0f, true},  {13.9f, false}};
    for (const Case& c : cases) EXPECT_EQ(DamageWarning::Flash(d, c.time), c.flash) << c.time;
    EXPECT_EQ(DamageWarning::Cycle(d, 10.0f), 0);
    // 8.5 s after the start falls in the third cycle, index 2. A result of -1 means no warning, as
    // for an undamaged car or, below, a severe hit.
    EXPECT_EQ(DamageWarning::Cycle(d, 18.5f), 2);
    d.Apply(250.0f / 3.6f, 20.0f);
    EXPECT_EQ(DamageWarning::Cycle(d, 21.0f), -1);
}

TEST(CrushState, DepthsAndCaps) {
    CrushState c;
    float v = 100.0f / 3.6f;
    // The first argument is an energy. With v = 27.78 m/s it comes to about 306,700 and dents the
    // front by 0.3228, well under the cap.
    c.Add(0.5f * 800.0f * v * v * 0.9936f, engine::Vector3(0.0f, 0.0f, 1.0f));
    EXPECT_NEAR(c.Front, 0.3228f, 1e-3f);
    EXPECT_FLOAT_EQ(c.Rear, 0.0f);
    // 1e9 exceeds what any side can take. The front cap limits the total depth, not the single
    // hit, as Front already holds 0.3228.
    c.Add(1e9f, engine::Vector3(0.0f, 0.0f, 1.0f));
    c.Add(1e9f, engine::Vector3(0.0f, 0.0f, -1.0f));
    c.Add(1e9f, engine::Vector3(1.0f, 0.0f, 0.0f));
    c.Add(1e9f, engine::Vector3(-1.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(c.Front, 0.82f);
    EXPECT_FLOAT_EQ(c.Rear, 0.56f);
    EXPECT_FLOAT_EQ(c.Right, 0.24f);
    EXPECT_FLOAT_EQ(c.Left, 0.24f);
    EXPECT_FLOAT_EQ(c.Maximum(), 0.82f);
    CrushState none;
    // A purely vertical direction has no side to dent, and negative energy must not change a
    // depth.
    none.Add(1e6f, engine::Vector3(0.0f, 1.0f, 0.0f));
    none.Add(-5.0f, engine::Vector3(0.0f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(none.Maximum(), 0.0f);
}

TEST(CollisionFeedback, QueueOrderAndReset) {
    CollisionFeedback f;
    f.Record(0.0f);
    EXPECT_EQ(f.Count, 0);
    // 10 m/s is 36 km/h, too slow for a damage grade, but the event is still queued with grade 0.
    f.Record(10.0f);
    f.Record(200.0f / 3.6f);
    EXPECT_EQ(f.Count, 2);
    EXPECT_EQ(f.Pending(), 2);
    ImpactSoundEvent e;
    ASSERT_TRUE(f.Take(e));
    EXPECT_EQ(e.grade, 0);
    EXPECT_FLOAT_EQ(e.relativeKph, 36.0f);
    ASSERT_TRUE(f.Take(e));
    EXPECT_EQ(e.grade, static_cast<int>(DamageGrade::Medium));
    // Taking from an empty queue also clears the output, so the previous event cannot be played
    // twice.
    EXPECT_FALSE(f.Take(e));
    EXPECT_EQ(e.grade, 0);
    EXPECT_FLOAT_EQ(e.relativeKph, 0.0f);
    // Without a consumer the queue keeps only the newest events.
    for (int i = 0; i < 1000; ++i) f.Record(1.0f + static_cast<float>(i) / 3.6f);
    EXPECT_EQ(f.Pending(), CollisionFeedback::MaxPending);
    ASSERT_TRUE(f.Take(e));
    // Event i has 3.6 + i km/h. With the oldest dropped, the first one left is i = 1000 -
    // MaxPending.
    EXPECT_NEAR(e.relativeKph, 3.6f + (1000 - CollisionFeedback::MaxPending), 1e-2f);
    float last = f.LastRelativeKph;
    f.Reset();
    EXPECT_EQ(f.Count, 0);
    EXPECT_EQ(f.Pending(), 0);
    // Reset clears the count and the queue but keeps the last speed.
    EXPECT_FLOAT_EQ(f.LastRelativeKph, last);
}

}  // namespace
}  // namespace KagiroRacing
