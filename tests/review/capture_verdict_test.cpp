/*
 * Checks the pass rules and text formats of the capture helpers by direct calls, with no game or
 * session started. Verdict answers with an empty string for a pass and with the failure text
 * otherwise, while Passes returns a bool. The tables put values on either side of the limits, so a
 * shifted threshold or a swapped < and <= turns a row red.
 */
#include <gtest/gtest.h>

#include "review/capture_harness.h"
#include "review/revision184_capture.h"
#include "review/trial182_capture.h"

namespace KagiroRacing {
namespace {

// The rows pin one limit per impact: light needs a dent of at least 0.02, side a peak of at least
// 0.05, front a final lift of at most 0.001. The side rows keep the dent at 2.4, so only the peak
// decides them.
TEST(Trial182Verdict, FailsOnABreakAShallowDentANoLiftSideHitOrACarStillInTheAir) {
    struct Case {
        const char* impact;
        bool broken;
        float dent, peak, finalLift;
        bool passes;
    };
    const Case cases[] = {
        {"light", false, 0.17f, 0.0f, 0.0f, true},     {"light", true, 0.17f, 0.0f, 0.0f, false},
        {"light", false, 0.019f, 0.0f, 0.0f, false},   {"light", false, 0.02f, 0.0f, 0.0f, true},
        {"side", false, 2.4f, 0.049f, 0.0f, false},    {"side", false, 2.4f, 0.05f, 0.0f, true},
        {"front", false, 2.0f, 0.0f, 0.0f, true},      {"front", false, 2.0f, 0.0f, 0.0011f, false},
        {"front", false, 2.0f, 0.0f, 0.001f, true},
    };
    for (const Case& c : cases) {
        const std::string verdict = Trial182Capture::Verdict(c.impact, c.broken, c.dent, c.peak, c.finalLift);
        EXPECT_EQ(verdict.empty(), c.passes) << c.impact << " dent " << c.dent << " peak " << c.peak;
    }
    EXPECT_EQ(Trial182Capture::Verdict("side", false, 2.5f, 0.049f, 0.0f),
              "Rail runtime check failed side peak=0.049 dent=2.5");
}

TEST(Trial182Verdict, FrameImagesAreNumberedInThreeDigitsPerImpact) {
    EXPECT_EQ(Trial182Capture::FrameName("light", 0), "light/frame-000.png");
    EXPECT_EQ(Trial182Capture::FrameName("front", 75), "front/frame-075.png");
}

TEST(Trial182Overlay, LinesShowTargetLastLapAndNote) {
    // A last lap of zero or less prints as a dash. Times are rounded to one decimal: 81.06 becomes
    // 81.1 and 82.349 becomes 82.3.
    EXPECT_EQ(Trial182Overlay::Line(false, "车队", 92.43f, 0.0, false, false), "B 车队 目标 92.4s / 上圈 —");
    EXPECT_EQ(Trial182Overlay::Line(true, "Ferrari", 81.06f, 82.349, false, true),
              "A Ferrari 目标 81.1s / 上圈 82.3s 达到物理极限");
    // A planned pit visit wins over the physical limit.
    EXPECT_EQ(Trial182Overlay::Line(false, "Haas", 90.0f, -1.0, true, true), "B Haas 目标 90.0s / 上圈 — 进站");
}

TEST(Revision184Verdict, NeedsFlagStretcherDeliveryWithinEightSecondsOfLandingAndAReleasedCar) {
    struct Case {
        bool flag, stretcher;
        float landed, seconds;
        bool locked;
        int marshals;
        bool passes;
    };
    // The eight seconds run from landing, not from contact: 8.2167 - 0.2 is 8.0167, one 60 Hz
    // frame too late. A time of -1 fails, while 0 for both passes, so zero counts as a real time
    // and not as a missing one.
    const Case cases[] = {
        {true, true, 0.0f, 8.0f, false, 0, true},        {true, true, 0.0f, 8.0167f, false, 0, false},
        // The medics set out when the patient comes down: 8.2 s after the contact is 7.22 s after landing.
        {true, true, 0.9833f, 8.2f, false, 0, true},     {true, true, 0.2f, 8.2167f, false, 0, false},
        {true, true, 0.98f, -1.0f, false, 0, false},     {true, true, -1.0f, 4.0f, false, 0, false},
        {true, true, 0.0f, 0.0f, false, 0, true},        {true, true, 1.0f, 4.0f, false, 1, false},
        {true, true, 1.0f, 4.0f, true, 0, false},        {false, true, 1.0f, 4.0f, false, 0, false},
        {true, false, 1.0f, 4.0f, false, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Revision184Capture::Passes(c.flag, c.stretcher, c.landed, c.seconds, c.locked, c.marshals), c.passes)
            << c.landed << " " << c.seconds << " marshals " << c.marshals;
}

TEST(CaptureNumbers, PlainDecimalsAreTheShortestExactText) {
    EXPECT_EQ(CaptureHarness::Plain(0.0f), "0");
    EXPECT_EQ(CaptureHarness::Plain(-0.0f), "0");
    EXPECT_EQ(CaptureHarness::Plain(8.2f), "8.2");
    EXPECT_EQ(CaptureHarness::Plain(35.818546f), "35.818546");
    EXPECT_EQ(CaptureHarness::Plain(-1.0f), "-1");
    // Small values are written out in full, without an exponent.
    EXPECT_EQ(CaptureHarness::Plain(1.2e-5f), "0.000012");
    EXPECT_EQ(CaptureHarness::TrueFalse(true), "True");
}

}  // namespace
}  // namespace KagiroRacing
