/*
 * Tests the touch driving controls from plain geometry up to fingers that drive a car. The first
 * group feeds scripted touches to MobileDrive without a race; later fixtures add a session and a
 * drawn HUD, the layout editor, and finally the platform's touch input on a screen with an inset.
 * MobileDrive keeps its modes, layout, finger slots and inputs in static members, so each fixture
 * must set them up and put them back, or one test would change the next. Controls go by number: 0
 * steers left or is the joystick, 1 steers right, 2 brakes and 3 is the throttle.
 */
#include <gtest/gtest.h>

#include <optional>

#include "app/driver_input.h"
#include "engine/core/app.h"
#include "engine/io/format.h"
#include "engine/platform/screen.h"
#include "engine/render/texture.h"
#include "engine/store/key_value_store.h"
#include "race/race_car.h"
#include "race/race_session.h"
#include "services/account_client.h"
#include "tests/ui/hud_fixture.h"
#include "ui/mobile_drive.h"

namespace KagiroRacing::Testing {
namespace {

using engine::Rect;
using engine::TouchPhase;
using engine::Vector2;

// Size of one player's area in the tests that run without a HUD; the expected pixel values hold
// for this size.
constexpr float W = 1600.0f;
constexpr float H = 900.0f;

void ExpectRect(const Rect& r, float x, float y, float w, float h) {
    EXPECT_NEAR(r.x, x, 0.01f);
    EXPECT_NEAR(r.y, y, 0.01f);
    EXPECT_NEAR(r.width, w, 0.01f);
    EXPECT_NEAR(r.height, h, 0.01f);
}

// The module switched on, with the default layout and every slot free.
class TouchControls : public ::testing::Test {
protected:
    // An empty owner stands for a guest, so no stored layout belongs to the tests that do not name
    // one.
    void SetUp() override {
        MobileDrive::ReviewEnabled = true;
        MobileDrive::layoutOwner.clear();
        MobileDrive::ResetLayout();
    }
    void TearDown() override {
        MobileDrive::ResetLayout();
        MobileDrive::layoutOwner.clear();
        MobileDrive::ReviewEnabled = false;
    }
    // Each player has an area W wide, side by side, so x from W onwards belongs to the second
    // player when players is 2.
    static void Touch(int finger, TouchPhase phase, Vector2 at, int players = 1) {
        MobileDrive::ProcessPointer(finger, phase, at.x, at.y, W, H, players);
    }
    // Depends on the modes in force, so call it after SetModes.
    static Vector2 Centre(int action) { return MobileDrive::ControlRect(action, W, H).Center(); }
    // A slot holds the number of its finger, or -1 when it is free.
    static int HeldSlots() {
        int n = 0;
        for (int f : MobileDrive::fingers) n += f >= 0 ? 1 : 0;
        return n;
    }
};

TEST_F(TouchControls, GeometryOfTheDefaultLayout) {
    EXPECT_NEAR(MobileDrive::ControlSize(W), 159.04f, 1e-3f);
    const std::pair<int, Vector2> centres[] = {
        {0, {130.41f, 792.48f}}, {1, {341.45f, 792.48f}}, {2, {1259.48f, 792.48f}}, {3, {1259.48f, 592.48f}}};
    for (const auto& [action, centre] : centres) {
        const Vector2 c = MobileDrive::DefaultCentre(action, W, H);
        EXPECT_NEAR(c.x, centre.x, 0.01f) << action;
        EXPECT_NEAR(c.y, centre.y, 0.01f) << action;
        EXPECT_NEAR(MobileDrive::ButtonRect(action, W, H).Center().x, centre.x, 0.01f) << action;
    }
    const Rect ers = MobileDrive::ERSRect(W, H);
    ExpectRect(ers, 1021.19f, 524.09f, 136.77f, 136.77f);

    // The joystick replaces both steering buttons and the combined pedal replaces brake and
    // throttle, so controls 1 and 2 disappear while 0 and 3 change shape.
    MobileDrive::SetModes(SteeringControl::Joystick, ThrottleControl::Combined);
    const Rect pad = MobileDrive::ControlRect(0, W, H);
    // Written as centre less half the side: a square of 211.6 around (220, 750).
    ExpectRect(pad, 220.0f - 105.8f, 750.0f - 105.8f, 211.6f, 211.6f);
    EXPECT_NEAR(MobileDrive::JoystickTravel(pad), 50.78f, 0.01f);
    // The rail is centred at y = 532.48 + 160 = 692.48, midway between the default brake and
    // throttle buttons.
    ExpectRect(MobileDrive::ControlRect(3, W, H), 1203.48f, 532.48f, 112.0f, 320.0f);
    EXPECT_FALSE(MobileDrive::Visible(1));
    EXPECT_FALSE(MobileDrive::Visible(2));

    MobileDrive::SetModes(SteeringControl::Buttons, ThrottleControl::Adjustable);
    // The slider takes over the throttle only, so the brake button stays visible here.
    ExpectRect(MobileDrive::ControlRect(3, W, H), 999.0f, 512.96f, 340.0f, 104.0f);
    EXPECT_TRUE(MobileDrive::Visible(1));
    EXPECT_TRUE(MobileDrive::Visible(2));
}

TEST_F(TouchControls, PedalsAndSteeringFromScriptedTouches) {
    // Combined pedal: a 4 % dead zone, then up is throttle and down is brake with reverse.
    MobileDrive::SetModes(SteeringControl::Buttons, ThrottleControl::Combined);
    const Vector2 pedal = Centre(3);
    Touch(1, TouchPhase::Began, pedal);
    // The knob travels (320 - 64) / 2 = 128 each way. Half of that is 0.5, and with the dead zone
    // taken out (0.5 - 0.04) / 0.96 = 0.479. The first case, 3 % of the travel, stays inside the
    // dead zone.
    const struct {
        float up;
        float throttle;
        float brake;
        bool reverse;
    } pedalCases[] = {{0.03f * 128.0f, 0.0f, 0.0f, false}, {64.0f, 0.479f, 0.0f, false}, {-64.0f, 0.0f, 0.479f, true}};
    for (const auto& c : pedalCases) {
        // Screen y grows downwards, so pushing up subtracts.
        Touch(1, TouchPhase::Moved, {pedal.x, pedal.y - c.up});
        const TouchInput input = MobileDrive::Current(0);
        EXPECT_NEAR(input.throttle, c.throttle, 1e-3f) << c.up;
        EXPECT_NEAR(input.brake, c.brake, 1e-3f) << c.up;
        EXPECT_EQ(input.reverseHeld, c.reverse) << c.up;
    }
    Touch(1, TouchPhase::Ended, pedal);
    EXPECT_EQ(MobileDrive::Current(0).brake, 0.0f);

    // Joystick: measured from the pad's centre, not from where the finger landed.
    MobileDrive::SetModes(SteeringControl::Joystick, ThrottleControl::Fixed);
    const Rect pad = MobileDrive::ControlRect(0, W, H);
    Touch(2, TouchPhase::Began, {pad.x + 10.0f, pad.Center().y});
    // The finger is 0.12 x 211.6 = 25.4 right of the centre, half of the 50.78 travel, which gives
    // 0.5. The 30 pixels of vertical offset must not count.
    Touch(2, TouchPhase::Moved, {pad.Center().x + 0.12f * pad.width, pad.Center().y + 30.0f});
    EXPECT_NEAR(MobileDrive::Current(0).steering, 0.5f, 1e-4f);
    // Far outside the pad the finger still steers, and the value stops at 1.
    Touch(2, TouchPhase::Moved, {pad.XMax() + 300.0f, pad.Center().y});
    EXPECT_EQ(MobileDrive::Current(0).steering, 1.0f);

    // Adjustable slider: dragging right from the landing point.
    MobileDrive::SetModes(SteeringControl::Buttons, ThrottleControl::Adjustable);
    const Rect slider = MobileDrive::ControlRect(3, W, H);
    Touch(3, TouchPhase::Began, {slider.x + 10.0f, slider.Center().y});
    // The travel is the slider's width less 64, so 276 on a slider 340 wide; a quarter of it, 69
    // pixels, gives 0.25.
    Touch(3, TouchPhase::Moved, {slider.x + 10.0f + (slider.width - 64.0f) / 4.0f, slider.Center().y});
    EXPECT_NEAR(MobileDrive::Current(0).throttle, 0.25f, 1e-4f);
}

TEST_F(TouchControls, SlotBookkeeping) {
    // Both steering buttons held cancel out.
    Touch(1, TouchPhase::Began, Centre(0));
    Touch(2, TouchPhase::Began, Centre(1));
    EXPECT_EQ(MobileDrive::Current(0).steering, 0.0f);
    Touch(2, TouchPhase::Ended, Centre(1));
    EXPECT_EQ(MobileDrive::Current(0).steering, -1.0f);

    // A second finger on the held button takes no slot; lifting the first releases the steering.
    Touch(3, TouchPhase::Began, Centre(0));
    EXPECT_EQ(HeldSlots(), 1);
    // The second finger is still down but never took the control, so it does not inherit it.
    Touch(1, TouchPhase::Ended, Centre(0));
    EXPECT_EQ(MobileDrive::Current(0).steering, 0.0f);
    EXPECT_EQ(HeldSlots(), 0);

    // A finger landing outside every control holds nothing, even when it slides onto one.
    Touch(4, TouchPhase::Began, {800.0f, 100.0f});
    // The control is chosen when the finger lands; moving later does not pick one up.
    Touch(4, TouchPhase::Moved, Centre(3));
    EXPECT_EQ(MobileDrive::Current(0).throttle, 0.0f);
    EXPECT_EQ(HeldSlots(), 0);

    // A touch in a second player's half with one player racing holds nothing; with two it drives player 1.
    Touch(5, TouchPhase::Began, {W + Centre(3).x, Centre(3).y}, 1);
    // The touch is at x = 1600 + 1259.48, beyond the only area in play.
    EXPECT_EQ(HeldSlots(), 0);
    Touch(5, TouchPhase::Began, {W + Centre(3).x, Centre(3).y}, 2);
    EXPECT_EQ(MobileDrive::Current(1).throttle, 1.0f);
    EXPECT_EQ(MobileDrive::Current(0).throttle, 0.0f);

    // A finger that begins again without having ended lets go of its old control.
    Touch(6, TouchPhase::Began, Centre(2));
    EXPECT_EQ(MobileDrive::Current(0).brake, 1.0f);
    // The new landing point is outside every control, so the finger ends up holding nothing.
    Touch(6, TouchPhase::Began, {800.0f, 100.0f});
    EXPECT_EQ(MobileDrive::Current(0).brake, 0.0f);
}

TEST_F(TouchControls, MergeWithTheKeyboard) {
    // The initialiser gives throttle 0.3, brake 0, steering 0.5 and reverse held.
    MobileDrive::inputs[0] = {0.3f, 0.0f, 0.5f, true};
    DriverInput keys;
    keys.throttle = 1.0f;
    keys.steering = 0.8f;
    const DriverInput merged = MobileDrive::Merge(0, keys);
    EXPECT_EQ(merged.throttle, 1.0f);
    // Steering adds up and is clamped: 0.8 + 0.5 = 1.3 becomes 1. With -0.5 from the touch side it
    // comes to 0.3 below.
    EXPECT_EQ(merged.steering, 1.0f);
    EXPECT_TRUE(merged.reverseHeld);
    MobileDrive::inputs[0].steering = -0.5f;
    EXPECT_NEAR(MobileDrive::Merge(0, keys).steering, 0.3f, 1e-6f);
    // Only players 0 and 1 have touch inputs; any other index gets its keys back unchanged.
    EXPECT_EQ(MobileDrive::Merge(2, keys).steering, 0.8f);
    // With the module off the keys pass through alone, although inputs[0] still holds values.
    MobileDrive::ReviewEnabled = false;
    EXPECT_EQ(MobileDrive::Merge(0, keys).steering, 0.8f);
    EXPECT_FALSE(MobileDrive::Merge(0, keys).reverseHeld);
}

// The text holds x and y for the four controls as fractions of the area, optionally followed by
// both mode numbers, so either eight or ten fields are accepted.
TEST_F(TouchControls, LayoutTextIsAcceptedWholeOrNotAtAll) {
    const std::string eight = "0.1,0.8,0.3,0.8,0.8,0.8,0.8,0.6";
    struct Case {
        std::string text;
        bool custom;
        SteeringControl steering;
        ThrottleControl throttle;
    };
    // Refused are mode numbers outside 0 to 2, a y of 0.4 and an x of 0.98 (the editor's limits
    // are 0.45 and 0.97), fields that are not finite numbers, and seven or nine fields. Spaces
    // around a number and exponents are accepted. A refused text also gives the default modes.
    const Case cases[] = {
        {eight, true, SteeringControl::Buttons, ThrottleControl::Fixed},
        {eight + ",1,2", true, SteeringControl::Joystick, ThrottleControl::Combined},
        {eight + ",2,1", true, SteeringControl::Joystick, ThrottleControl::Adjustable},
        {eight + ",3,0", false, SteeringControl::Buttons, ThrottleControl::Fixed},
        {eight + ",0,-1", false, SteeringControl::Buttons, ThrottleControl::Fixed},
        {"0.1,0.4,0.3,0.8,0.8,0.8,0.8,0.6", false, SteeringControl::Buttons, ThrottleControl::Fixed},
        {"0.1,0.8,0.3,0.8,0.8,0.8,0.98,0.6", false, SteeringControl::Buttons, ThrottleControl::Fixed},
        {"NaN,0.8,0.3,0.8,0.8,0.8,0.8,0.6", false, SteeringControl::Buttons, ThrottleControl::Fixed},
        {"0.1,0.8,0.3,0.8,0.8,0.8,0.8,x", false, SteeringControl::Buttons, ThrottleControl::Fixed},
        {" 0.5 ,0.8,0.3,0.8,0.8,0.8,0.8,0.6", true, SteeringControl::Buttons, ThrottleControl::Fixed},
        {"1e-1,0.8,0.3,0.8,0.8,0.8,0.8,0.6", true, SteeringControl::Buttons, ThrottleControl::Fixed},
        {eight + ",1", false, SteeringControl::Buttons, ThrottleControl::Fixed},
        {eight + ",,", false, SteeringControl::Buttons, ThrottleControl::Fixed},
        {"0.1,0.8,0.3,0.8,0.8,0.8,0.8", false, SteeringControl::Buttons, ThrottleControl::Fixed},
    };
    for (const Case& c : cases) {
        // A valid layout first: a rejected text leaves the defaults, not the previous layout.
        MobileDrive::LoadLayout("", eight + ",2,2");
        // Makes sure the starting layout really was accepted, or the check for rejection below
        // would prove nothing.
        ASSERT_TRUE(MobileDrive::customLayout);
        MobileDrive::LoadLayout("", c.text);
        EXPECT_EQ(MobileDrive::customLayout, c.custom) << c.text;
        EXPECT_EQ(MobileDrive::Steering, c.steering) << c.text;
        EXPECT_EQ(MobileDrive::Throttle, c.throttle) << c.text;
    }
    MobileDrive::LoadLayout("", "1e-1,0.8,0.3,0.8,0.8,0.8,0.8,0.6");
    EXPECT_NEAR(MobileDrive::centres[0].x, 0.1f, 1e-6f);
}

TEST_F(TouchControls, EncodeGivesTheDefaultsAndRoundTrips) {
    // The default centres divided by the area's size: 130.41 / 1600 = 0.08151 and 792.48 / 900 =
    // 0.88053. The last two fields are the modes.
    const std::vector<double> expected = {0.08151, 0.88053, 0.21341, 0.88053, 0.78717, 0.88053, 0.78717, 0.65831, 0, 0};
    const std::string encoded = MobileDrive::EncodeLayout(W, H);
    std::vector<double> fields;
    size_t start = 0;
    // Splits at the commas. The last field has no comma after it, so the end of the text serves as
    // one; start then passes the size and ends the loop.
    while (start <= encoded.size()) {
        size_t comma = encoded.find(',', start);
        if (comma == std::string::npos) comma = encoded.size();
        // An unreadable field becomes -1, which matches none of the expected values.
        fields.push_back(engine::Format::ParseDouble(encoded.substr(start, comma - start)).value_or(-1.0));
        start = comma + 1;
    }
    ASSERT_EQ(fields.size(), expected.size()) << encoded;
    for (size_t i = 0; i < fields.size(); ++i) EXPECT_NEAR(fields[i], expected[i], 1e-5) << i;
    // Encoding has a side effect: the default centres are fixed as a custom layout.
    EXPECT_TRUE(MobileDrive::customLayout);

    const std::string text = "0.10000,0.80000,0.30000,0.80000,0.80000,0.80000,0.80000,0.60000,2,1";
    // Already written with five decimals, so the text must come back character for character.
    MobileDrive::LoadLayout("", text);
    EXPECT_EQ(MobileDrive::EncodeLayout(W, H), text);
    // Fractions of the player area: the same layout on a wider canvas scales with it.
    EXPECT_NEAR(MobileDrive::ButtonRect(2, 2000.0f, H).Center().x, 1600.0f, 0.01f);
}

TEST_F(TouchControls, LayoutRoundTripThroughTheStoredSetting) {
    engine::KeyValueStore& store = engine::KeyValueStore::Shared();
    // The process number gives each running test process its own key, so two of them do not
    // overwrite each other's setting.
    const std::string owner = "layout-owner-" + std::to_string(::getpid());
    const std::string key = std::string(MobileDrive::SettingPrefix) + owner;
    store.Delete(key);

    // A guest's edits stay in force but are never stored.
    MobileDrive::LoadLayout("", "");
    MobileDrive::SetButtonCentre(3, 1000.0f, 600.0f, W, H);
    MobileDrive::SaveLocal(W, H);
    // With an empty owner the key would be the bare prefix, so this is where a guest's layout
    // would have landed.
    EXPECT_FALSE(store.Has(MobileDrive::SettingPrefix));
    EXPECT_TRUE(MobileDrive::customLayout);

    MobileDrive::LoadLayout(owner, "");
    // Changing the owner drops the guest's edits, since nothing is stored for this one yet.
    EXPECT_FALSE(MobileDrive::customLayout);
    MobileDrive::SetModes(SteeringControl::Joystick, ThrottleControl::Combined);
    MobileDrive::SetButtonCentre(2, 800.0f, 700.0f, W, H);
    MobileDrive::SaveLocal(W, H);
    const std::string saved = store.Get(key);
    EXPECT_EQ(saved, MobileDrive::EncodeLayout(W, H));
    // SaveLocal has to write the store out as well, not just set the value in memory.
    EXPECT_FALSE(store.HasUnsavedChanges());

    // Loading as a guest clears the layout from memory, so the next load can only get it from the
    // store.
    MobileDrive::LoadLayout("", "");
    EXPECT_FALSE(MobileDrive::customLayout);
    MobileDrive::LoadLayout(owner, "");
    EXPECT_TRUE(MobileDrive::customLayout);
    EXPECT_EQ(MobileDrive::Steering, SteeringControl::Joystick);
    EXPECT_EQ(MobileDrive::Throttle, ThrottleControl::Combined);
    EXPECT_EQ(MobileDrive::EncodeLayout(W, H), saved);
    // The account's text takes precedence over the stored one.
    MobileDrive::LoadLayout(owner, "0.1,0.8,0.3,0.8,0.8,0.8,0.8,0.6");
    // The account's text has eight fields and therefore the default modes, which tells it apart
    // from the stored joystick layout.
    EXPECT_EQ(MobileDrive::Steering, SteeringControl::Buttons);
    // The store is shared and saved to disk, so the test's key must not stay behind.
    store.Delete(key);
    store.Save();
}

TEST_F(TouchControls, EditorCentresAreClamped) {
    // 5 / 1600 is about 0.003 and is raised to 0.03; y has the higher lower limit of 0.45, which
    // keeps controls out of the upper part of the screen.
    MobileDrive::SetButtonCentre(1, 5.0f, 5.0f, W, H);
    EXPECT_NEAR(MobileDrive::centres[1].x, 0.03f, 1e-6f);
    EXPECT_NEAR(MobileDrive::centres[1].y, 0.45f, 1e-6f);
    MobileDrive::SetButtonCentre(2, 5000.0f, 5000.0f, W, H);
    EXPECT_NEAR(MobileDrive::centres[2].x, 0.97f, 1e-6f);
    EXPECT_NEAR(MobileDrive::centres[2].y, 0.97f, 1e-6f);
    // The others keep their frozen defaults; an unknown action changes nothing.
    EXPECT_NEAR(MobileDrive::centres[0].x, 130.41f / W, 1e-5f);
    // Actions run from 0 to 3, so 4 is the first number without a control.
    const auto before = MobileDrive::centres;
    MobileDrive::SetButtonCentre(4, 100.0f, 800.0f, W, H);
    EXPECT_EQ(MobileDrive::centres[3].x, before[3].x);
}

// A race with the touch controls switched on.
class TouchRace : public HUDTest {
protected:
    void SetUp() override {
        HUDTest::SetUp();
        MobileDrive::ReviewEnabled = true;
        MobileDrive::ResetLayout();
        ShortenTheERSWait();
        session().BeginRace();
        RunToRacing();
    }
    void TearDown() override {
        // Focus is global to the process; a test that stops while it is off must not leave it that
        // way for the next.
        engine::App::SetFocused(true);
        MobileDrive::ResetLayout();
        MobileDrive::ReviewEnabled = false;
        HUDTest::TearDown();
    }
    // Goes through the game, unlike the Touch helper above, so ERS taps and cars held in the pits
    // are taken into account.
    void Sample(int finger, TouchPhase phase, Vector2 at) {
        MobileDrive::SamplePointer(*game, finger, phase, at.x, at.y, hud->W, hud->H);
    }
    // The first quad drawn with the artwork, or null when it was not drawn.
    const engine::RecordedQuad* Quad(const std::string& art) {
        const auto quads = recorder.QuadsWithTexture(hud->MetalTexture(art));
        return quads.empty() ? nullptr : quads.front();
    }
};

TEST_F(TouchRace, AnERSTapReleasesTheBoostAndHoldsNothing) {
    EXPECT_TRUE(ERSPresentation::TouchRect(&session(), 0, hud->W, hud->H).width == 0.0f) << "not offered yet";
    // A failed ASSERT inside the helper would leave only the helper; this wrapper stops the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(RunToTheERSOffer());
    const Rect ers = ERSPresentation::TouchRect(&session(), 0, hud->W, hud->H);
    Sample(1, TouchPhase::Began, ers.Center());
    EXPECT_TRUE(session().ers[0].Active());
    // The finger that tapped the boost slides onto the throttle and must not start to press it.
    Sample(1, TouchPhase::Moved, MobileDrive::ControlRect(3, hud->W, hud->H).Center());
    EXPECT_EQ(MobileDrive::Current(0).throttle, 0.0f);
    // A rectangle of zero width means no button; it goes once the boost is running.
    EXPECT_TRUE(ERSPresentation::TouchRect(&session(), 0, hud->W, hud->H).width == 0.0f);
}

TEST_F(TouchRace, FocusLossAndHeldCarsLetGo) {
    Sample(1, TouchPhase::Began, MobileDrive::ControlRect(3, hud->W, hud->H).Center());
    EXPECT_EQ(MobileDrive::Current(0).throttle, 1.0f);
    // The driver input merges the touches with the keys.
    EXPECT_EQ(DriverInput::Read(0).throttle, 1.0f);
    engine::App::SetFocused(false);
    // The loss of focus takes effect when the touches are next sampled, and then every slot is
    // freed.
    MobileDrive::Sample(*game);
    EXPECT_EQ(MobileDrive::Current(0).throttle, 0.0f);
    for (int f : MobileDrive::fingers) EXPECT_EQ(f, -1);
    engine::App::SetFocused(true);

    // A car held in its box frees its player's controls and is offered no boost: its ERS button goes,
    // and a tap where it stood releases nothing.
    ASSERT_NO_FATAL_FAILURE(RunToTheERSOffer());
    // Kept for later, because the button has no rectangle while the car is held but the test still
    // has to tap that spot.
    const Rect ers = ERSPresentation::TouchRect(&session(), 0, hud->W, hud->H);
    ASSERT_GT(ers.width, 0.0f);
    Sample(2, TouchPhase::Began, MobileDrive::ControlRect(3, hud->W, hud->H).Center());
    player().pit.Phase = PitPhase::Selecting;
    // This sample both frees the throttle that finger 2 was holding and refuses the brake to
    // finger 3.
    Sample(3, TouchPhase::Began, MobileDrive::ControlRect(2, hud->W, hud->H).Center());
    EXPECT_EQ(MobileDrive::Current(0).throttle, 0.0f);
    EXPECT_EQ(MobileDrive::Current(0).brake, 0.0f);
    EXPECT_FALSE(ERSPresentation::Ready(&session(), 0));
    EXPECT_TRUE(ERSPresentation::TouchRect(&session(), 0, hud->W, hud->H).width == 0.0f);
    Sample(4, TouchPhase::Began, ers.Center());
    EXPECT_FALSE(session().ers[0].Active());
    // The session itself refuses as well, so hiding the button is not the only thing that stops
    // the boost.
    EXPECT_FALSE(session().ActivateERS(0));
    EXPECT_TRUE(session().ers[0].Available) << "the offer waits for the car to leave its box";
    // Driving again, the boost is offered once more and a tap on its button releases it.
    player().pit.Phase = PitPhase::Driving;
    ASSERT_TRUE(ERSPresentation::Ready(&session(), 0));
    Sample(5, TouchPhase::Began, ers.Center());
    EXPECT_TRUE(session().ers[0].Active());
}

TEST_F(TouchRace, ControlsAreDrawnFromTheTouchInput) {
    // Combined pedal at rest: the knob sits on the rail's centre.
    MobileDrive::SetModes(SteeringControl::Buttons, ThrottleControl::Combined);
    const Rect pedal = MobileDrive::ControlRect(3, hud->W, hud->H);
    Repaint();
    const engine::RecordedQuad* cap = Quad("control-cap");
    ASSERT_NE(cap, nullptr);
    EXPECT_NEAR(cap->rect.Center().y, pedal.Center().y, 1e-3f);
    EXPECT_NE(recorder.FindText("中位 · 松手回中"), nullptr);
    EXPECT_EQ(Quad("brake-pedal"), nullptr);
    // Written straight into the input that the drawing reads, so no finger is needed.
    MobileDrive::inputs[0].throttle = 1.0f;
    Repaint();
    cap = Quad("control-cap");
    ASSERT_NE(cap, nullptr);
    // At full throttle the knob's edge meets the end of the rail: it moves half the length left
    // over after its own 64, or 128 on a rail of 320.
    EXPECT_NEAR(pedal.Center().y - cap->rect.Center().y, (pedal.height - 64.0f) / 2.0f, 1e-3f);
    EXPECT_NE(recorder.FindText("油门 100%"), nullptr);

    // Adjustable at 0.125: halves round to even.
    MobileDrive::SetModes(SteeringControl::Buttons, ThrottleControl::Adjustable);
    // 0.125 is exactly 12.5 %, which shows the rounding: 12 here, where rounding halves up would
    // give 13.
    MobileDrive::inputs[0].throttle = 0.125f;
    EXPECT_NE(Text("油门 12%   向右加深 →"), nullptr);

    // Buttons: the steer-right button is the steer-left artwork mirrored.
    MobileDrive::SetModes(SteeringControl::Buttons, ThrottleControl::Fixed);
    Repaint();
    const auto arrows = recorder.QuadsWithTexture(hud->MetalTexture("direction-left"));
    ASSERT_EQ(arrows.size(), 2u);
    // A negative uv width flips the picture, so a negative product means that exactly one of the
    // two arrows is mirrored.
    EXPECT_LT(arrows[0]->uv.width * arrows[1]->uv.width, 0.0f);
    EXPECT_NE(recorder.FindText("刹车 / 倒车"), nullptr);
    EXPECT_NE(recorder.FindText("暂停"), nullptr);

    // Joystick: no steer-right control is drawn or hit.
    MobileDrive::SetModes(SteeringControl::Joystick, ThrottleControl::Fixed);
    Repaint();
    EXPECT_TRUE(recorder.QuadsWithTexture(hud->MetalTexture("direction-left")).empty());
    EXPECT_NE(Quad("square-stick-base"), nullptr);
    // ButtonRect still gives a place for control 1 in joystick mode, so the touch lands where the
    // button would have been.
    Sample(1, TouchPhase::Began, MobileDrive::ButtonRect(1, hud->W, hud->H).Center());
    EXPECT_EQ(MobileDrive::Current(0).steering, 0.0f);

    // The ERS button and its bar only while the boost is offered.
    EXPECT_EQ(recorder.FindText("ERS 能量就绪"), nullptr);
    ASSERT_NO_FATAL_FAILURE(RunToTheERSOffer());
    EXPECT_NE(Text("ERS 能量就绪"), nullptr);
    EXPECT_NE(Quad("joystick-base"), nullptr);
}

// The touch controls are drawn from their own artwork, generated at build time.
TEST_F(TouchRace, EveryArtworkNameLoads) {
    for (const char* name : {"direction-left", "square-stick-base", "square-stick-cap", "brake-pedal", "gas-pedal",
                             "slider-rail", "control-cap", "joystick-base"}) {
        engine::Texture* texture = hud->MetalTexture(name);
        ASSERT_NE(texture, nullptr) << name;
        EXPECT_GE(texture->Width(), 64) << name;
    }
    for (const std::string& id : {std::string("track-kagiro"), std::string("track-interlagos"), std::string("car-0"),
                                  std::string("car-7"), std::string("tyre-2")})
        EXPECT_NE(hud->MenuPreview(id), nullptr) << id;
}

// A logged-in player's layout editor.
class EditorGame : public RacingGame {
public:
    bool LoggedIn() const override { return true; }
    std::string UserId() const override { return "editor"; }
    void SaveControls(const std::string& text) override {
        saved = text;
        // Notes what the local store holds at the moment of sending, which lets a test prove that
        // the local save came first.
        storedWhenSent = engine::KeyValueStore::Shared().Get(std::string(MobileDrive::SettingPrefix) + "editor");
    }
    // Empty until something is sent, so not sending differs from sending an empty text.
    std::optional<std::string> saved;
    std::string storedWhenSent;
};

class LayoutEditor : public HUDTest {
protected:
    // Puts EditorGame in the place of the plain game; the cast in editor() relies on it.
    RacingGame* CreateGame(engine::SceneObject& object) override { return object.AddComponent<EditorGame>(); }
    void SetUp() override {
        HUDTest::SetUp();
        MobileDrive::ReviewEnabled = false;
        // The load names the owner whose setting is edited; the reset then brings back the default
        // positions.
        MobileDrive::LoadLayout("editor", "0.1,0.8,0.3,0.8,0.8,0.8,0.8,0.6");
        MobileDrive::ResetLayout();
        game->accounts->Page = PortalPage::Controls;
    }
    void TearDown() override {
        MobileDrive::LoadLayout("", "");
        HUDTest::TearDown();
    }
    void Mouse(engine::EventType type, Vector2 at) {
        // Takes canvas coordinates and scales them to the screen. Each call runs one pass for its
        // event, so a drag is seen step by step.
        engine::GuiPass::QueueEvent(engine::Event::Mouse(type, at * hud->scale));
        engine::GuiPass::Run(*scene);
    }
    EditorGame& editor() { return static_cast<EditorGame&>(*game); }
};

TEST_F(LayoutEditor, APressPicksTheFirstControlAndADragMovesItsDrawnCentre) {
    ASSERT_NE(Text("安卓按键布局"), nullptr);
    // Brake and throttle on one spot: the lower action wins.
    MobileDrive::LoadLayout("editor", "0.1,0.8,0.3,0.8,0.5,0.8,0.5,0.8");
    // This is the shared spot: 0.5 x 1600 by 0.8 x 900.
    Mouse(engine::EventType::MouseDown, {800.0f, 720.0f});
    EXPECT_EQ(hud->controlDrag, 2);
    Mouse(engine::EventType::MouseUp, {800.0f, 720.0f});
    // -1 means that no control is being dragged.
    EXPECT_EQ(hud->controlDrag, -1);

    // The joystick pad of the default layout, whose drawn centre is not its button centre.
    MobileDrive::ResetLayout();
    Click("方形摇杆");
    ASSERT_EQ(MobileDrive::Steering, SteeringControl::Joystick);
    const float h = hud->H;
    // The default pad is drawn around (220, 750), but its button centre is (130.41, 792.48). A
    // drag that ignored this offset would make the pad jump away from the pointer.
    const Vector2 pad = MobileDrive::ControlRect(0, 1600.0f, h).Center();
    Mouse(engine::EventType::MouseDown, pad);
    EXPECT_EQ(hud->controlDrag, 0);
    // The second stop shows that the offset is not added again with each movement.
    for (const Vector2 to : {Vector2(600.0f, 650.0f), Vector2(640.0f, 660.0f)}) {
        Mouse(engine::EventType::MouseDrag, to);
        const Vector2 drawn = MobileDrive::ControlRect(0, 1600.0f, h).Center();
        EXPECT_NEAR(drawn.x, to.x, 1e-2f);
        EXPECT_NEAR(drawn.y, to.y, 1e-2f);
    }
    EXPECT_NE(Text("方形摇杆 · 仅左右滑动"), nullptr);
    // A mode change ends the drag.
    Click("油刹一体");
    EXPECT_EQ(hud->controlDrag, -1);
    EXPECT_EQ(MobileDrive::Throttle, ThrottleControl::Combined);
    EXPECT_EQ(MobileDrive::Steering, SteeringControl::Joystick);
    EXPECT_NE(recorder.FindText("一体滑块：上推逐渐加大油门 · 下拉逐渐加大刹车 · 松手自动回中，油门和刹车归零"), nullptr);
}

TEST_F(LayoutEditor, SaveStoresLocallyThenSendsTheSameText) {
    Click("可调节");
    Click("保存到账号");
    ASSERT_TRUE(editor().saved.has_value());
    // The text sent must be the layout encoded for the editor's canvas, 1600 wide.
    EXPECT_EQ(*editor().saved, MobileDrive::EncodeLayout(1600.0f, hud->H));
    EXPECT_EQ(editor().storedWhenSent, *editor().saved);
    // The two last fields are the modes: 0 for steering buttons and 1 for the adjustable throttle.
    EXPECT_EQ(editor().saved->substr(editor().saved->size() - 4), ",0,1");
    Click("恢复默认");
    EXPECT_FALSE(MobileDrive::customLayout);
    EXPECT_EQ(MobileDrive::Throttle, ThrottleControl::Fixed);
    Click("返回比赛设置");
    EXPECT_EQ(game->accounts->Page, PortalPage::Settings);
    engine::KeyValueStore::Shared().Delete(std::string(MobileDrive::SettingPrefix) + "editor");
    engine::KeyValueStore::Shared().Save();
}

using GuestEditor = HUDTest;

TEST_F(GuestEditor, APlayerWhoIsNotLoggedInIsSentToTheEntry) {
    game->accounts->Page = PortalPage::Controls;
    // The login is checked while the page is drawn, so one repaint is enough to change the page.
    Repaint();
    EXPECT_EQ(game->accounts->Page, PortalPage::Entry);
    EXPECT_EQ(recorder.FindText("安卓按键布局"), nullptr);
}

}  // namespace
}  // namespace KagiroRacing::Testing

namespace KagiroRacing::Testing {
namespace {

// Fingers on the screen through the platform input, on a screen with a safe-area inset.
class TouchScreen : public ScriptedHUDTest {
protected:
    void SetUp() override {
        ScriptedHUDTest::SetUp();
        MobileDrive::ReviewEnabled = true;
        MobileDrive::ResetLayout();
        engine::Screen::SetSize(2400, 1080);
        // The inset is 96 on the left and, as 2400 - 96 - 2208 = 96, on the right. Vertically 36 +
        // 1044 = 1080 uses up the height, so there is an inset at one edge only.
        engine::Screen::SetSafeArea(Rect(96, 36, 2208, 1044));
        session().BeginRace();
        RunToRacing();
    }
    void TearDown() override {
        engine::Screen::SetSafeArea(Rect());
        engine::Screen::SetSize(1600, 900);
        MobileDrive::ResetLayout();
        MobileDrive::ReviewEnabled = false;
        ScriptedHUDTest::TearDown();
    }
    // A canvas point of the player area as a top-left screen pixel.
    Vector2 Pixel(Vector2 canvas) {
        // The area is measured from the bottom of the screen and touches from the top, so its
        // upper edge is 1080 less its y and height. With y = 36 and height 1044 that is 0.
        const Rect area = MobileDrive::Area();
        const float scale = RaceHUD::UIScale();
        return {area.x + canvas.x * scale, 1080.0f - (area.y + area.height) + canvas.y * scale};
    }
};

TEST_F(TouchScreen, AFingerOnTheThrottleDrivesTheCar) {
    // A step on the resized screen comes first, because hud->W and hud->H are read right after it.
    Step();
    ASSERT_NEAR(hud->H, 900.0f, 1e-3f);
    const Vector2 throttle = MobileDrive::ControlRect(3, hud->W, hud->H).Center();
    const Vector2 left = MobileDrive::ControlRect(0, hud->W, hud->H).Center();
    script->TouchBegin(1, Pixel(throttle));
    script->TouchBegin(2, Pixel(left));
    // Thirty steps give the car time to pick up speed with both fingers held down.
    for (int i = 0; i < 30; ++i) Step();
    EXPECT_EQ(MobileDrive::Current(0).throttle, 1.0f);
    EXPECT_EQ(player().throttle, 1.0f);
    // Negative steering is to the left.
    EXPECT_LT(player().steer, 0.0f);
    EXPECT_GT(player().speed, 1.0f);
    script->TouchEnd(1, Pixel(throttle));
    script->TouchEnd(2, Pixel(left));
    Step();
    Step();
    EXPECT_EQ(player().throttle, 0.0f);
    // The HUD's canvas is the safe area: the pause button sits inside the inset.
    const engine::RecordedText* pause = recorder.FindText("暂停");
    ASSERT_NE(pause, nullptr);
    // 96 is the left inset set in SetUp, here in screen pixels.
    EXPECT_GE(pause->screenRect.x, 96.0f);
}

}  // namespace
}  // namespace KagiroRacing::Testing
