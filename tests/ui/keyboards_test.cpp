/*
 * Exercises the text entry of the HUD at three levels: the drawn login keyboard and fields, the
 * system keyboard behind them, and JSON text handed to SetPortalField. A test chooses what to draw
 * by setting one callback, and mouse or repaint events then run through it by hand, with results
 * read from the text recorder and the HUD's own strings. Drawing and time are separate here: a GUI
 * pass does not advance the clock, and Step moves the clock on so that a queued keyboard request
 * can open, deliver text and close. A request therefore goes from a click or QueueMobile to the
 * pending fields, then to the open keyboard, then to the HUD string its key names.
 */
#include <functional>

#include "engine/gui/event.h"
#include "engine/input/input_system.h"
#include "engine/input/scripted_input.h"
#include "engine/input/touch_screen_keyboard.h"
#include "tests/ui/hud_fixture.h"

namespace KagiroRacing::Testing {
namespace {

using engine::TouchScreenKeyboard;

// The keyboards and fields drawn on their own, with the system keyboard fed by scripted input.
class Keyboards : public HUDTest {
protected:
    // The base set-up has to come first because it creates the game and fills in `hud`. Scripted
    // input is installed before any test step, so the frames a test runs read keys, text and focus
    // from `script`.
    void SetUp() override {
        HUDTest::SetUp();
        script = &engine::InputSystem::InstallScripted();
        hud->Init();
    }
    // Runs in the reverse order of SetUp: the input backend goes first, then the base class
    // destroys the scene. `script` must not be used after this point.
    void TearDown() override {
        engine::InputSystem::Uninstall();
        HUDTest::TearDown();
    }
    // Sends one event through the current `draw` callback. Each pass uses the same component
    // number, so a press and its release, which are two separate passes, reach the same component.
    // The identity matrix leaves drawn rectangles and mouse positions in one coordinate space,
    // which is why Press can click at a recorded rectangle without scaling it.
    void Pass(const engine::Event& event) {
        engine::Gui::BeginPass(event);
        engine::Gui::BeginComponent(7);
        engine::Gui::SetMatrix(engine::Matrix4x4::Identity());
        draw();
        engine::Gui::EndComponent();
        engine::Gui::EndPass();
    }
    // Repaints first, so the answer reflects the HUD state at the time of the call. Tests that
    // need several texts from one repaint call this once and then ask the recorder directly.
    const engine::RecordedText* Shown(const std::string& exact) {
        Pass(engine::Event(engine::EventType::Repaint));
        return recorder.FindText(exact);
    }
    // Presses and releases the drawn button that reads `label`.
    void Press(const std::string& label) {
        const engine::RecordedText* found = Shown(label);
        ASSERT_NE(found, nullptr) << label;
        // The centre is copied out before the mouse passes run, so the click does not depend on
        // the recorded entry outliving another pass.
        const engine::Vector2 at{found->rect.x + found->rect.width / 2, found->rect.y + found->rect.height / 2};
        Pass(engine::Event::Mouse(engine::EventType::MouseDown, at));
        Pass(engine::Event::Mouse(engine::EventType::MouseUp, at));
    }
    void UseLoginKeyboard() {
        // The callback captures the fixture, not the HUD's values, so a test may change the active
        // field or the letter case between passes and the next pass draws the new state.
        draw = [this] { hud->LoginKeyboard(); };
    }
    void UseTeamField() {
        // The arguments after the value are the rectangle (220, 192, 845 by 47), then the limit of
        // 24 characters and whether the text is secret. The returned string is dropped, so these
        // tests see edits only through the HUD's own members.
        draw = [this] { hud->Field("team", "自定义车队名称", hud->teamName, 220, 192, 845, 47, 24, false); };
    }
    void UsePasswordField() {
        draw = [this] { hud->Field("password", "密码", hud->password, 220, 300, 600, 47, 128, true); };
    }
    // Frames until the system keyboard opens.
    void StepUntilOpen() {
        // The bound of 120 frames is two seconds at 60 frames a second, well beyond the 0.12 and
        // 0.28 second delays tested below. A request that never opens fails the assertion and does
        // not hang the test.
        for (int i = 0; i < 120 && hud->mobileKeyboard == nullptr; ++i) Step();
        ASSERT_NE(hud->mobileKeyboard, nullptr);
    }

    engine::ScriptedInput* script = nullptr;
    std::function<void()> draw;
};

// Covers the character rule and the length limit together. An account takes letters, digits and
// the underscore up to 24 characters; a password also takes symbols, up to 128. The rows with 23
// and 24 characters sit on either side of the account limit: the first grows by one, the second
// stays as it was.
TEST_F(Keyboards, LoginKeysAppendUnderTheFieldsRules) {
    struct Case {
        const char* active;
        bool upper;
        std::string before;
        const char* key;
        std::string after;
    };
    const std::string id23(23, 'x');
    const std::string id24(24, 'x');
    const Case cases[] = {
        {"account", false, "", "a", "a"},
        {"account", false, "ab", "7", "ab7"},
        {"account", false, "ab", "_", "ab_"},
        {"account", false, "ab", "@", "ab"},
        {"account", false, "ab", "-", "ab"},
        {"password", false, "ab", "@", "ab@"},
        {"password", false, "", "?", "?"},
        {"account", true, "", "Q", "Q"},
        {"password", true, "x", "M", "xM"},
        {"account", false, id23, "b", id23 + "b"},
        {"account", false, id24, "b", id24},
        {"password", false, std::string(128, 'p'), "b", std::string(128, 'p')},
    };
    UseLoginKeyboard();
    for (const Case& c : cases) {
        hud->authActive = c.active;
        // The case has to be set before the press, because Press finds a key by its drawn label
        // and "Q" is looked up as a capital.
        hud->keyboardUpper = c.upper;
        // Both fields start with the same text, so a key that went to the wrong one would show up
        // in the second check.
        hud->accountId = hud->password = c.before;
        Press(c.key);
        const std::string& active = hud->authActive == "account" ? hud->accountId : hud->password;
        EXPECT_EQ(active, c.after) << c.active << " " << c.key;
        const std::string& other = hud->authActive == "account" ? hud->password : hud->accountId;
        EXPECT_EQ(other, c.before) << "the other field stays";
    }
}

// One continuous sequence in which each step relies on the state left by the last. The account
// goes from "ab" to "a" and must stay there while the password is typed and cleared, which shows
// that delete and clear act on the active field alone.
TEST_F(Keyboards, ControlButtonsEditAndSwitchTheActiveField) {
    UseLoginKeyboard();
    hud->accountId = "ab";
    Press("大写");
    EXPECT_TRUE(hud->keyboardUpper);
    ASSERT_NE(Shown("Q"), nullptr);
    EXPECT_EQ(recorder.FindText("Q")->text, "Q");
    Press("小写");
    EXPECT_FALSE(hud->keyboardUpper);
    ASSERT_NE(Shown("q"), nullptr);
    EXPECT_EQ(recorder.FindText("q")->text, "q");

    Press("删除 ⌫");
    EXPECT_EQ(hud->accountId, "a");
    Press("转到密码");
    EXPECT_EQ(hud->authActive, "password");
    Press("z");
    Press("z");
    EXPECT_EQ(hud->password, "zz");
    Press("清空");
    EXPECT_EQ(hud->password, "");
    EXPECT_EQ(hud->accountId, "a");
    // Deleting from an empty field leaves it empty.
    Press("删除 ⌫");
    EXPECT_EQ(hud->password, "");
    Press("转到账号");
    EXPECT_EQ(hud->authActive, "account");
}

TEST_F(Keyboards, HeadingAndHintFollowTheActiveField) {
    struct Case {
        const char* active;
        const char* heading;
        const char* hint;
        const char* switchLabel;
    };
    const Case cases[] = {
        {"account", "当前输入：账号 ID", "账号仅接受字母、数字和 _", "转到密码"},
        {"password", "当前输入：密码", "密码可使用右侧字母、数字和符号", "转到账号"},
    };
    UseLoginKeyboard();
    for (const Case& c : cases) {
        hud->authActive = c.active;
        const engine::RecordedText* heading = Shown(c.heading);
        ASSERT_NE(heading, nullptr) << c.active;
        EXPECT_EQ(heading->color, hud->orange);
        EXPECT_EQ(heading->rect.y, 190.0f);
        // Reads the same repaint that produced the heading, so heading, hint and switch button are
        // checked as one consistent picture.
        const engine::RecordedText* hint = recorder.FindText(c.hint);
        ASSERT_NE(hint, nullptr) << c.active;
        EXPECT_EQ(hint->color, hud->muted);
        EXPECT_NE(recorder.FindText(c.switchLabel), nullptr) << c.active;
    }
}

TEST_F(Keyboards, KeyGridPositions) {
    struct Case {
        const char* key;
        float x;
        float y;
    };
    const Case cases[] = {{"1", 750, 242}, {"0", 1470, 242}, {"q", 750, 302}, {"p", 1470, 302},
                          {"a", 790, 362}, {"l", 1430, 362}, {"z", 870, 422}, {"m", 1350, 422},
                          {"_", 790, 490}, {"?", 1310, 490}};
    UseLoginKeyboard();
    // Called only for its repaint; the result is not used.
    Shown("");
    for (const Case& c : cases) {
        const engine::RecordedText* key = recorder.FindText(c.key);
        ASSERT_NE(key, nullptr) << c.key;
        // The table holds each key's top left corner, while the label is compared by its centre,
        // half a key further in. For "q" that is 750 + 36 = 786 across and 302 + 24 = 326 down;
        // for the wider "_" it is 790 + 47 = 837 and 490 + 24 = 514.
        const float w = c.y == 490 ? 94.0f : 72.0f;  // symbol keys are wider
        EXPECT_EQ(key->rect.x + key->rect.width / 2, c.x + w / 2) << c.key;
        EXPECT_EQ(key->rect.y + key->rect.height / 2, c.y + 24) << c.key;
    }
}

// Limits count characters, not bytes: "中文" plus "字" fits a limit of 3 although it takes nine bytes
// in UTF-8. Input longer than the space left is taken in part, so "abc" plus "de" at a limit of 4
// gives "abcd". With the ID rule on, characters that are not allowed are dropped and the others
// kept, so "ab" plus "x@" gives "abx".
TEST_F(Keyboards, AppendAndDeleteCountCharacters) {
    struct Case {
        std::string current;
        std::string key;
        int limit;
        bool idOnly;
        std::string expected;
    };
    const Case cases[] = {
        {"abc", "de", 4, false, "abcd"},   {"", "", 4, false, ""},       {"", "x", 4, false, "x"},
        {"abcd", "e", 4, false, "abcd"},   {"ab", "中", 4, true, "ab"},  {"中文", "字", 3, false, "中文字"},
        {"中文字", "x", 3, false, "中文字"}, {"ab", "_x", 4, true, "ab_x"}, {"ab", "x@", 3, true, "abx"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RaceHUD::AuthAppend(c.current, c.key, c.limit, c.idOnly), c.expected)
            << c.current << " + " << c.key;
    // Deleting removes one whole character, so "ab中" loses all three bytes of its last one and no
    // broken sequence is left.
    const std::pair<std::string, std::string> deletes[] = {{"", ""}, {"a", ""}, {"abc", "ab"}, {"ab中", "ab"}};
    for (const auto& [current, expected] : deletes) EXPECT_EQ(RaceHUD::AuthDelete(current), expected) << current;
}

TEST_F(Keyboards, FieldShowsAndMasksItsText) {
    struct Case {
        bool secret;
        bool visible;
        std::string value;
        std::string shown;
    };
    const Case cases[] = {
        {false, false, "", "点击输入自定义车队名称"}, {false, false, "Red", "Red"},
        {true, false, "", "点击输入密码"},            {true, false, "abc", "●●●"},
        {true, false, "密码1", "●●●"},                {true, true, "abc", "abc"},
    };
    for (const Case& c : cases) {
        hud->passwordVisible = c.visible;
        std::string returned;
        // This callback refers to locals of the current loop round, so it may run only within that
        // round. The next round replaces it before drawing.
        draw = [&] {
            returned = hud->Field(c.secret ? "password" : "team", c.secret ? "密码" : "自定义车队名称", c.value,
                                  220, 192, 845, 47, 24, c.secret);
        };
        const engine::RecordedText* shown = Shown(c.shown);
        ASSERT_NE(shown, nullptr) << c.shown;
        // A secret field gives up 64 units of width to its show or hide button. The text is
        // therefore 845 - 64 - 24 = 757 wide there, and 845 - 24 = 821 wide in a plain field.
        EXPECT_EQ(shown->rect.width + 24.0f, c.secret ? 845.0f - 64.0f : 845.0f);  // padding 12 a side
        EXPECT_EQ(returned, c.value);
        EXPECT_EQ(recorder.FindText(c.visible ? "隐藏" : "显示") != nullptr, c.secret) << c.shown;
    }
}

TEST_F(Keyboards, SecretFieldTogglesVisibility) {
    hud->password = "abc";
    UsePasswordField();
    Press("显示");
    EXPECT_TRUE(hud->passwordVisible);
    EXPECT_NE(Shown("abc"), nullptr);
    Press("隐藏");
    EXPECT_FALSE(hud->passwordVisible);
    EXPECT_NE(Shown("●●●"), nullptr);
    // The toggle lies within the field's area but must not count as a click on the text, which
    // would queue the system keyboard.
    EXPECT_TRUE(hud->pendingMobileField.empty());
}

TEST_F(Keyboards, FieldOpensTheSystemKeyboardAfterItsDelay) {
    hud->teamName = "Old";
    UseTeamField();
    Press("Old");
    // Press does not advance time, so this is the moment of the click from which the opening delay
    // is measured.
    const double clicked = engine::Time::UnscaledTime();
    EXPECT_EQ(hud->pendingMobileField, "team");
    EXPECT_EQ(hud->pendingMobileValue, "Old");
    EXPECT_EQ(hud->pendingMobileMax, 24);
    for (int i = 0; i < 30; ++i) {
        Step();
        // Checked on every frame, so opening too early fails as well as opening too late. With
        // steps of 1/60 second, seven frames give about 0.117 seconds and eight give about 0.133,
        // so the keyboard is due on the eighth.
        EXPECT_EQ(hud->mobileKeyboard != nullptr, engine::Time::UnscaledTime() >= clicked + 0.12)
            << engine::Time::UnscaledTime() - clicked;
    }
    TouchScreenKeyboard* keyboard = hud->mobileKeyboard;
    ASSERT_NE(keyboard, nullptr);
    EXPECT_EQ(keyboard->Text(), "Old");
    EXPECT_EQ(keyboard->Placeholder(), "自定义车队名称");
    EXPECT_EQ(keyboard->CharacterLimit(), 24);
    EXPECT_FALSE(keyboard->Secure());
    EXPECT_FALSE(TouchScreenKeyboard::HideInput());
    EXPECT_TRUE(hud->pendingMobileField.empty());
    EXPECT_EQ(hud->mobileOpenAttempts, 1);

    script->TypeText("ie");
    Step();
    EXPECT_EQ(hud->teamName, "Oldie");
    script->PressKey(engine::KeyCode::Backspace);
    Step();
    EXPECT_EQ(hud->teamName, "Oldi");
    script->ReleaseKey(engine::KeyCode::Backspace);
    script->PressKey(engine::KeyCode::Return);
    Step();
    script->ReleaseKey(engine::KeyCode::Return);
    EXPECT_EQ(hud->mobileKeyboard, nullptr);
    EXPECT_EQ(hud->teamName, "Oldi");
}

// One request is held at a time. The filter field is clicked while the team request is still
// pending and again once its keyboard is open, and then the login page's own button is tried; none
// of them may replace or queue behind the team field.
TEST_F(Keyboards, RequestsWhileBusyAreIgnored) {
    UseTeamField();
    Press("点击输入自定义车队名称");
    ASSERT_EQ(hud->pendingMobileField, "team");
    draw = [this] { hud->Field("filter", "竞技榜比赛圈数筛选", hud->filterInput, 1034, 453, 145, 40, 4, false); };
    // Fields are found by the text they show, so this relies on the filter reading "3" at the
    // start.
    Press("3");
    EXPECT_EQ(hud->pendingMobileField, "team");
    StepUntilOpen();
    Press("3");
    UseLoginKeyboard();
    Press("打开手机键盘（备用）");
    EXPECT_TRUE(hud->pendingMobileField.empty());
    EXPECT_EQ(hud->mobileField, "team");
}

TEST_F(Keyboards, CancelKeepsWhatWasTyped) {
    UseTeamField();
    Press("点击输入自定义车队名称");
    StepUntilOpen();
    script->TypeText("Kagi");
    Step();
    // Closing the keyboard this way does not restore the value the field had before it opened.
    hud->mobileKeyboard->SetActive(false);
    Step();
    EXPECT_EQ(hud->mobileKeyboard, nullptr);
    EXPECT_EQ(hud->teamName, "Kagi");
    EXPECT_TRUE(hud->pendingMobileField.empty());
}

// Text still being composed stays out of the field, even when it already reads as a finished
// character. Only committed text is copied.
TEST_F(Keyboards, ImeTextArrivesWhenCommitted) {
    hud->QueueMobile("netroom", "房间聊天消息", "", 240, false);
    StepUntilOpen();
    script->Compose("zhong");
    Step();
    EXPECT_EQ(hud->netRoomText, "");
    script->Compose("中");
    Step();
    EXPECT_EQ(hud->netRoomText, "");
    script->TypeText("中文");
    Step();
    EXPECT_EQ(hud->netRoomText, "中文");
}

TEST_F(Keyboards, SystemKeyboardTextIsCutToTheLimit) {
    struct Case {
        const char* key;
        int limit;
        std::string typed;
        std::string RaceHUD::*field;
        std::string expected;
    };
    const Case cases[] = {
        {"filter", 4, "123456", &RaceHUD::filterInput, "1234"},
        {"account", 24, std::string(30, 'a'), &RaceHUD::accountId, std::string(24, 'a')},
        {"netdirect", 3, "你好世界", &RaceHUD::netDirect, "你好世"},
        {"netfriend", 24, "pal", &RaceHUD::netFriend, "pal"},
    };
    for (const Case& c : cases) {
        hud->QueueMobile(c.key, "输入", "", c.limit, false);
        StepUntilOpen();
        // With the keyboard's own limit lifted, the cut seen below can come only from the HUD. It
        // counts characters: "你好世界" at a limit of 3 keeps "你好世".
        hud->mobileKeyboard->SetCharacterLimit(0);  // a platform that ignores the limit
        hud->mobileKeyboard->SetText(c.typed);
        Step();
        EXPECT_EQ(hud->*c.field, c.expected) << c.key;
        // The keyboard has to be closed before the next round, because a request made while one is
        // open is ignored.
        hud->mobileKeyboard->SetActive(false);
        Step();
    }
}

// Losing focus shortly after opening is treated as an accident: the typed text is kept and the
// same field, with its secret flag and limit, is queued again 0.28 seconds later. The second
// opening counts as attempt two, and losing that one ends the request, so the keyboard cannot keep
// reopening.
TEST_F(Keyboards, LostFocusSoonAfterOpeningReopensOnce) {
    hud->authActive = "password";
    UseLoginKeyboard();
    Press("打开手机键盘（备用）");
    EXPECT_TRUE(hud->pendingMobileSecret);
    EXPECT_EQ(hud->pendingMobileMax, 128);
    StepUntilOpen();
    EXPECT_TRUE(hud->mobileKeyboard->Secure());
    script->TypeText("s3");
    const double opened = hud->mobileOpenedAt;
    while (engine::Time::UnscaledTime() < opened + 0.5) Step();
    script->Focus(false);
    Step();
    // Read after the step, since the new opening time is counted from the frame that noticed the
    // loss.
    const double lost = engine::Time::UnscaledTime();
    EXPECT_EQ(hud->mobileKeyboard, nullptr);
    EXPECT_EQ(hud->password, "s3");
    EXPECT_EQ(hud->pendingMobileField, "password");
    EXPECT_EQ(hud->pendingMobileLabel, "密码");
    EXPECT_TRUE(hud->pendingMobileSecret);
    EXPECT_DOUBLE_EQ(hud->mobileOpenAt, lost + 0.28);
    script->Focus(true);
    StepUntilOpen();
    EXPECT_GE(engine::Time::UnscaledTime(), lost + 0.28);
    EXPECT_EQ(hud->mobileKeyboard->Text(), "s3");
    EXPECT_EQ(hud->mobileOpenAttempts, 2);

    script->Focus(false);
    Step();
    EXPECT_EQ(hud->mobileKeyboard, nullptr);
    EXPECT_TRUE(hud->pendingMobileField.empty()) << "a second loss does not reopen";
    script->Focus(true);
    Step();
}

// Places the reopening window between 0.5 and 0.9 seconds after opening. The reopened request
// takes its label from the field's key and not from the original request: "account" gets its own
// label, "netdirect" the general one, and "原标签" is gone in both.
TEST_F(Keyboards, LostFocusLateOrOnOtherFieldsUsesItsOwnLabel) {
    struct Case {
        const char* key;
        double after;
        bool reopened;
        const char* label;
    };
    const Case cases[] = {
        {"account", 0.5, true, "账号 ID"},
        {"netdirect", 0.5, true, "输入"},
        {"account", 0.9, false, ""},
    };
    for (const Case& c : cases) {
        hud->QueueMobile(c.key, "原标签", "", 24, false);
        StepUntilOpen();
        const double opened = hud->mobileOpenedAt;
        while (engine::Time::UnscaledTime() < opened + c.after) Step();
        script->Focus(false);
        Step();
        script->Focus(true);
        EXPECT_EQ(hud->mobileKeyboard, nullptr) << c.key;
        EXPECT_EQ(!hud->pendingMobileField.empty(), c.reopened) << c.key << " " << c.after;
        if (c.reopened) {
            EXPECT_EQ(hud->pendingMobileLabel, c.label);
            EXPECT_FALSE(hud->pendingMobileSecret);
            EXPECT_EQ(hud->pendingMobileMax, 24);
            StepUntilOpen();
            // A reopened keyboard is closed here, and the step below lets the HUD notice before
            // the next round queues its request.
            hud->mobileKeyboard->SetActive(false);
        }
        Step();
    }
}

// The last three rows must change nothing: an unknown key, JSON that breaks off, and a value that
// is a number where a string is expected.
TEST_F(Keyboards, PortalFieldWritesTheNamedField) {
    struct Case {
        std::string json;
        std::string RaceHUD::*field;
        std::string expected;
    };
    const Case cases[] = {
        {R"({"key":"team","value":"雷霆车队"})", &RaceHUD::teamName, "雷霆车队"},
        {R"({"key":"account","value":"driver_1"})", &RaceHUD::accountId, "driver_1"},
        {R"({"key":"filter","value":"7"})", &RaceHUD::filterInput, "7"},
        {R"({"key":"netroom","value":"hi"})", &RaceHUD::netRoomText, "hi"},
        {R"({"key":"netfriend","value":"pal"})", &RaceHUD::netFriend, "pal"},
        {R"({"key":"netdirect","value":"yo"})", &RaceHUD::netDirect, "yo"},
        {R"({"key":"other","value":"x"})", &RaceHUD::teamName, "before"},
        {R"({"key":"team",)", &RaceHUD::teamName, "before"},
        {R"({"key":"team","value":5})", &RaceHUD::teamName, "before"},
    };
    for (const Case& c : cases) {
        for (std::string RaceHUD::*f : {&RaceHUD::teamName, &RaceHUD::accountId, &RaceHUD::filterInput,
                                        &RaceHUD::netRoomText, &RaceHUD::netFriend, &RaceHUD::netDirect})
            hud->*f = "before";
        hud->SetPortalField(c.json);
        EXPECT_EQ(hud->*c.field, c.expected) << c.json;
    }
}

// Text from the native side keeps each field's limit and character rule: a text that breaks them is
// refused whole.
TEST_F(Keyboards, PortalFieldKeepsEachFieldsLimitAndCharacters) {
    // Values exactly at a limit are paired with values one character over it. The team name is 24
    // characters but 72 bytes in UTF-8, so a limit counted in bytes would refuse it. Unlike the
    // drawn keys, which drop what does not fit, an ID with one bad character leaves the old text
    // in place.
    const std::string id24(24, 'a'), chat240(240, 'c'), pass128(128, 'p');
    std::string team24;
    for (int i = 0; i < 24; ++i) team24 += "队";
    struct Case {
        const char* key;
        std::string RaceHUD::*field;
        std::string value;
        bool taken;
    };
    const Case cases[] = {
        {"account", &RaceHUD::accountId, "ann_07", true},
        {"account", &RaceHUD::accountId, id24, true},
        {"account", &RaceHUD::accountId, id24 + "a", false},
        {"account", &RaceHUD::accountId, "ann@!", false},
        {"account", &RaceHUD::accountId, std::string(5000, 'x') + "@!", false},
        {"password", &RaceHUD::password, pass128, true},
        {"password", &RaceHUD::password, pass128 + "p", false},
        {"password", &RaceHUD::password, "p@ss word!", true},
        {"team", &RaceHUD::teamName, team24, true},
        {"team", &RaceHUD::teamName, team24 + "队", false},
        {"filter", &RaceHUD::filterInput, "9999", true},
        {"filter", &RaceHUD::filterInput, "12345", false},
        {"netfriend", &RaceHUD::netFriend, "bob_2", true},
        {"netfriend", &RaceHUD::netFriend, "bob 2", false},
        {"netdirect", &RaceHUD::netDirect, chat240, true},
        {"netdirect", &RaceHUD::netDirect, chat240 + "c", false},
        {"netroom", &RaceHUD::netRoomText, "大家好 @all", true},
    };
    for (const Case& c : cases) {
        hud->*c.field = "before";
        // The value is pasted into the JSON without escaping, so a new row must not contain quotes
        // or backslashes.
        hud->SetPortalField(std::string(R"({"key":")") + c.key + R"(","value":")" + c.value + R"("})");
        EXPECT_EQ(hud->*c.field, c.taken ? c.value : std::string("before")) << c.key << " " << c.value.size();
    }
}

}  // namespace
}  // namespace KagiroRacing::Testing
