/*
 * Clicks through the entry, login, register and profile pages and checks both what is drawn and
 * what is sent. The fixture puts a fake web service under the game's account client, so requests
 * are recorded in `service.sent` and answered by a scripted responder. A click that starts a call
 * leaves the client busy, so the tests run Settle before they read the resulting page, message or
 * request. The colour checks go one level deeper: they rebuild the background under a text from
 * the recorded quads and measure the contrast against it.
 */
#include <cmath>
#include <string>

#include "engine/render/texture2d.h"
#include "services/game_identity.h"
#include "tests/services/account_fixture.h"
#include "tests/ui/hud_fixture.h"

namespace KagiroRacing::Testing {
namespace {

// The portal pages driven by clicks, with the account client on a scripted service.
class PortalPages : public HUDTest {
protected:
    // The base set-up has to run first because `game` is read right after it. Each test then
    // starts on the entry page, with the client pointing at the fixture's own `service`.
    void SetUp() override {
        HUDTest::SetUp();
        accounts = game->accounts;
        accounts->transport = &service;
        service.responder = [this](const FakeWeb::Sent& s) -> std::optional<FakeWeb::Reply> {
            const std::string path = s.Path();
            // Login answers as "ann" and registration as "bob", with the second argument true only
            // for login. The tests below see the first land on the race settings and the second on
            // the profile form.
            if (path == "/login" || path == "/register")
                return FakeWeb::Ok(UserReply(path == "/login" ? "ann" : "bob", path == "/login", 2, "验证原名", "tok"));
            // Echoes the skin and team from the request, so a saved profile comes back exactly as
            // it was sent.
            if (path == "/profile") {
                ProfileRequest asked;
                engine::Json::TryFromJson(s.body, asked);
                return FakeWeb::Ok(UserReply("ann", true, asked.skin, asked.team));
            }
            // Matched by prefix because Path() keeps the query, as in /boards?track=kagiro&laps=5.
            // The one race row has a team name that differs from the account's, and its 250.125 s
            // must be shown as 04:10.125 (4 * 60 + 10.125).
            if (path.rfind("/boards", 0) == 0) {
                ApiReply reply;
                reply.ok = true;
                reply.races = {{"旧车队", "kagiro", "2024-05-01T12:30:00Z", 2, 3, 0, 250.125}};
                return FakeWeb::Ok(engine::Json::ToJson(reply));
            }
            // Other calls, such as the logout and the background syncs, get a plain success, so
            // they need no script of their own.
            return FakeWeb::Ok();
        };
        accounts->Page = PortalPage::Entry;
    }
    // Steps the game until the pending call is done. The limit of 30 steps turns a call that never
    // finishes into a failure instead of an endless loop.
    void Settle() {
        for (int i = 0; i < 30 && accounts->Busy; ++i) Step();
        ASSERT_FALSE(accounts->Busy);
    }
    // The same label is clicked twice: first the entry page's button, then the form's own. The
    // fields are filled between the two clicks because opening the form empties the password.
    void SignIn() {
        Click("登录");
        hud->accountId = "ann";
        hud->password = "password1";
        Click("登录");
        Settle();
        ASSERT_TRUE(accounts->LoggedIn());
    }
    bool Shown(const std::string& text) { return Text(text) != nullptr; }
    // The last call of the account flows; a logged-in player's ghost and totals syncs run beside them.
    const FakeWeb::Sent& LastAccountCall() const {
        // Searches from the newest request back and skips the sync paths. If only syncs were sent,
        // the newest one is returned; at least one request must exist, since back() on an empty
        // list is undefined. The reference points into `service.sent`, so read it before more
        // requests are recorded.
        for (auto it = service.sent.rbegin(); it != service.sent.rend(); ++it) {
            const std::string path = it->Path();
            if (path.rfind("/ghost5", 0) != 0 && path.rfind("/best-run", 0) != 0 && path.rfind("/single-races", 0) != 0)
                return *it;
        }
        return service.sent.back();
    }

    FakeWeb service;
    AccountClient* accounts = nullptr;
};

TEST_F(PortalPages, EntryPageOffersGuestRegisterAndLogin) {
    // A message has to be set for its line to be drawn; a single letter is enough to check the
    // place and colour.
    accounts->Message = "E";
    // Labels by their corner, buttons by their centre (the button style pads its text).
    const struct {
        const char* text;
        float x, y, w, h;
        bool button;
    } placed[] = {{"ORVANTE", 55, 23, 900, 30, false},
                  {"Veltaro", 50, 65, 1050, 66, false},
                  {"单人赛与竞技 · 八支车队 · 个人成绩", 57, 142, 1450, 35, false},
                  {"选择进入方式", 455, 257, 690, 50, false},
                  {"游客游玩", 455, 337, 690, 68, true},
                  {"注册", 455, 433, 326, 62, true},
                  {"登录", 804, 433, 341, 62, true},
                  {"游客无需账号；本场成绩不合并到后续账号", 455, 594, 850, 42, false},
                  {"E", 110, 745, 1380, 85, false},
                  {"账号与成绩保存在网站服务器；密码经过服务端安全哈希", 100, 850, 1400, 30, false}};
    // For the guest button the expected centre is 455 + 690 / 2 = 800 across and 337 + 68 / 2 =
    // 371 down. Labels are compared by corner and width; their `h` is not checked.
    for (const auto& p : placed) {
        const engine::RecordedText* found = Text(p.text);
        ASSERT_NE(found, nullptr) << p.text;
        if (p.button) {
            EXPECT_FLOAT_EQ(found->rect.x + found->rect.width / 2, p.x + p.w / 2) << p.text;
            EXPECT_FLOAT_EQ(found->rect.y + found->rect.height / 2, p.y + p.h / 2) << p.text;
        } else {
            EXPECT_EQ(found->rect.x, p.x) << p.text;
            EXPECT_EQ(found->rect.y, p.y) << p.text;
            EXPECT_EQ(found->rect.width, p.w) << p.text;
        }
    }
    EXPECT_EQ(Text("E")->color, hud->orange);

    Click("游客游玩");
    EXPECT_EQ(accounts->Page, PortalPage::Settings);
    EXPECT_TRUE(Shown("01   选择赛站"));
    // Playing as a guest must work without a single request to the service.
    EXPECT_TRUE(service.sent.empty());
}

TEST_F(PortalPages, LoginFormSendsTheTrimmedIdAndEmptiesThePassword) {
    // Stale values are planted first, so the checks after the click prove that opening the form
    // clears both.
    hud->password = "left over";
    accounts->Message = "old";
    Click("登录");
    EXPECT_EQ(accounts->Page, PortalPage::Login);
    EXPECT_EQ(hud->password, "");
    EXPECT_EQ(accounts->Message, "");
    EXPECT_TRUE(Shown("登录赛车账号"));
    EXPECT_TRUE(Shown("当前输入：账号 ID"));

    // The spaces stay in the field while typing and are trimmed only for the request, whose body
    // below has "ann".
    hud->accountId = "  an";
    Click("n");  // the login keyboard types into the id
    EXPECT_EQ(hud->accountId, "  ann");
    Click("转到密码");
    for (const char* key : {"p", "w", "1"}) Click(key);
    EXPECT_EQ(hud->password, "pw1");
    EXPECT_TRUE(Shown("\u25CF\u25CF\u25CF"));
    Click("显示");
    EXPECT_TRUE(Shown("pw1"));

    // Busy is set by hand with no call running, so the click must send nothing. It has to be
    // cleared again before the real login below.
    accounts->Busy = true;  // disabled while busy
    Click("登录");
    EXPECT_TRUE(service.sent.empty());
    accounts->Busy = false;

    // Replaces the fixture's responder for the rest of this test. The error text in the body is
    // what the page must show after the 401.
    service.responder = [](const FakeWeb::Sent&) { return FakeWeb::Reply{401, R"({"ok":false,"error":"账号或密码错误"})"}; };
    Click("登录");
    // Checked before Settle, so the password must go as soon as the request is sent, not when the
    // answer arrives. The request still holds "pw1".
    EXPECT_EQ(hud->password, "") << "emptied even when the login then fails";
    Settle();
    ASSERT_EQ(service.sent.size(), 1u);
    EXPECT_EQ(service.sent[0].body, R"({"id":"ann","password":"pw1","native":true})");
    EXPECT_EQ(accounts->Page, PortalPage::Login);
    EXPECT_TRUE(Shown("账号或密码错误"));

    Click("返回");
    EXPECT_EQ(accounts->Page, PortalPage::Entry);
}

TEST_F(PortalPages, LoginWithATeamGoesToTheSetUpAndLogoutBackToTheEntry) {
    SignIn();
    EXPECT_EQ(accounts->Page, PortalPage::Settings);
    EXPECT_EQ(accounts->Message, "登录成功");
    EXPECT_TRUE(Shown("账号 ann  ·  验证原名"));
    // The account's team name must also reach the player's car in the session, not just the page.
    EXPECT_EQ(session().cars[0]->team, "验证原名");

    Click("退出登录");
    Settle();
    EXPECT_EQ(LastAccountCall().Path(), "/logout");
    EXPECT_EQ(accounts->Page, PortalPage::Entry);
    EXPECT_TRUE(Shown("已退出登录"));
}

TEST_F(PortalPages, RegisterLeadsToTheProfileForm) {
    Click("注册");
    EXPECT_EQ(accounts->Page, PortalPage::Register);
    EXPECT_TRUE(Shown("注册赛车账号"));
    const engine::RecordedText* back = Text("返回");
    ASSERT_NE(back, nullptr);
    hud->accountId = "bob";
    hud->password = "password1";
    Click("注册并登录");
    Settle();
    EXPECT_EQ(LastAccountCall().Path(), "/register");
    EXPECT_EQ(accounts->Page, PortalPage::Profile);
    EXPECT_TRUE(Shown("个人主页 · ID bob"));
    EXPECT_TRUE(Shown("请设置自己的车队名称和配色。"));
}

TEST_F(PortalPages, ProfilePageSavesTheTeamAndFiltersTheBoards) {
    SignIn();
    Click("个人主页");
    Settle();
    EXPECT_EQ(accounts->Page, PortalPage::Profile);
    // Opening the page loads the boards at once with the starting filter, kagiro and 5 laps.
    EXPECT_EQ(LastAccountCall().Path(), "/boards?track=kagiro&laps=5");
    EXPECT_EQ(hud->teamName, "验证原名");
    EXPECT_EQ(hud->profileSkin, 2);
    EXPECT_EQ(hud->filterInput, "5");
    EXPECT_TRUE(Shown("个人主页 · ID ann"));
    EXPECT_TRUE(Shown("暂无有效完整五圈总成绩"));
    EXPECT_TRUE(Shown("第 2 名   04:10.125   ·   3圈"));
    EXPECT_TRUE(Shown("2024-05-01 12:30:00  ·  旧车队"));
    EXPECT_FALSE(Shown("设计者后台"));
    const engine::RecordedText* monza = Text("蒙扎");
    ASSERT_NE(monza, nullptr);
    const engine::RecordedText* spa = Text("斯帕");
    ASSERT_NE(spa, nullptr);
    // The track buttons repeat every 1489 / 6 = 248.17 units. Each is 8 narrower than that,
    // 240.17, and its text another 12 narrower through the padding, 228.17.
    EXPECT_NEAR(spa->rect.x - monza->rect.x, 1489.0f / 6.0f, 1e-3f);
    EXPECT_FLOAT_EQ(monza->rect.width + 12.0f, 1489.0f / 6.0f - 8.0f) << "padded inside its button";

    // Trials are written straight into the client, so they show without a request. 401.5 s is 6 *
    // 60 + 41.5, hence 06:41.500.
    accounts->Trials = {{"验证原名", "kagiro", "2024-05-02T08:00:00Z", 0, 5, 0, 401.5}};
    EXPECT_TRUE(Shown("06:41.500"));
    EXPECT_TRUE(Shown("2024-05-02 08:00:00"));

    Click("法拉利 Ferrari");
    EXPECT_EQ(hud->profileSkin, 1);
    Click("保存车队资料");
    Settle();
    EXPECT_EQ(LastAccountCall().body, R"({"team":"验证原名","skin":1})");
    EXPECT_EQ(session().setup.teams[0], 1);
    EXPECT_TRUE(Shown("车队资料已保存；历史记录保留原参赛名称。"));

    // The valid range is 1 to 9999. "0" and "10000" lie just outside it, and the other two are no
    // numbers at all; the request count must not move for any of them.
    const size_t before = service.sent.size();
    for (const char* bad : {"0", "10000", "abc", ""}) {
        hud->filterInput = bad;
        Click("筛选 / 刷新");
        EXPECT_EQ(accounts->Message, "筛选圈数必须为1–9999的正整数") << bad;
    }
    EXPECT_EQ(service.sent.size(), before);
    hud->filterInput = "9999";
    Click("筛选 / 刷新");
    Settle();
    EXPECT_EQ(LastAccountCall().Path(), "/boards?track=kagiro&laps=9999");

    // Picking a track reloads the boards without the filter button and keeps the lap count typed
    // before.
    Click("蒙扎");
    Settle();
    EXPECT_EQ(accounts->FilterTrack, "monza");
    EXPECT_EQ(LastAccountCall().Path(), "/boards?track=monza&laps=9999");

    // The signed-in user is changed in place, with no new login, and that alone must bring up the
    // button that was absent for the plain account.
    accounts->User->designer = true;
    accounts->User->id = "Pumo";
    hud->profileId = "Pumo";
    EXPECT_TRUE(Shown("设计者后台"));

    Click("返回比赛设置");
    EXPECT_EQ(accounts->Page, PortalPage::Settings);
}

// WCAG contrast of two opaque colours.
float Contrast(engine::Color a, engine::Color b) {
    auto luminance = [](engine::Color c) {
        // Undoes the sRGB gamma, because luminance is a weighted sum of linear light, not of the
        // stored channel values.
        auto channel = [](float v) { return v <= 0.03928f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
        return 0.2126f * channel(c.r) + 0.7152f * channel(c.g) + 0.0722f * channel(c.b);
    };
    const float la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. The result
    // runs from 1 for equal colours to 1.05 / 0.05 = 21 for black and white.
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

// The colour on screen at a point once the quads drawn before `order` are drawn: each quad under the point
// puts its tint times its texture's colour there over what was drawn before, by its alpha.
engine::Color DrawnAt(const engine::RecordingGuiRenderer& recorder, engine::Vector2 point, int order) {
    engine::Color drawn(0.0f, 0.0f, 0.0f, 1.0f);
    // Blending depends on the sequence, so the quads must be recorded in the order they are drawn.
    for (const engine::RecordedQuad& quad : recorder.Quads()) {
        if (quad.order >= order || !quad.rect.Contains(point)) continue;
        engine::Color colour = quad.color;
        // A quad with no texture, or one that is not a Texture2D, fails the cast and keeps its
        // plain tint.
        if (const auto* texture = dynamic_cast<const engine::Texture2D*>(quad.texture)) {
            const float u = quad.uv.x + (point.x - quad.rect.x) / quad.rect.width * quad.uv.width;
            // Screen y runs down while texture v runs up, hence the flip: a point on the quad's
            // top edge reads v at uv.y + uv.height.
            const float v = quad.uv.y + (1.0f - (point.y - quad.rect.y) / quad.rect.height) * quad.uv.height;
            const engine::Color texel = texture->GetPixelBilinear(u, v);
            colour = engine::Color(colour.r * texel.r, colour.g * texel.g, colour.b * texel.b, colour.a * texel.a);
        }
        // Without blending the quad replaces what was there, whatever its alpha. With it, white at
        // alpha 0.25 over black gives 0.25.
        const float a = quad.alphaBlend ? colour.a : 1.0f;
        drawn = engine::Color(colour.r * a + drawn.r * (1.0f - a), colour.g * a + drawn.g * (1.0f - a),
                              colour.b * a + drawn.b * (1.0f - a), 1.0f);
    }
    return drawn;
}

TEST_F(PortalPages, TheTitleIsTheGameIdentitysName) {
    // The name is shared static state, so it is put back before the first assertion; a failing
    // ASSERT would otherwise leave the test with the changed name still set. Text has to run while
    // the new name is in place.
    const std::string saved = GameIdentity::Name;
    GameIdentity::Name = "Rennstrecke Nord";
    const engine::RecordedText* title = Text("Rennstrecke Nord");
    GameIdentity::Name = saved;
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->rect.x, 50.0f);
    EXPECT_EQ(title->rect.y, 65.0f);
    EXPECT_EQ(title->fontSize, 47);
}

TEST_F(PortalPages, TheTypedIdIsReadableOnItsBoxAndLaterFieldsKeepTheirLook) {
    Click("登录");
    hud->accountId = "ann_07";
    hud->password = "pw";
    // The id's box is the active one (framed), the password's is not; the password shows as two dots.
    for (const char* shown : {"ann_07", "\u25CF\u25CF"}) {
        const engine::RecordedText* typed = Text(shown);
        ASSERT_NE(typed, nullptr) << shown;
        // What is on screen under the text's middle when the text is drawn.
        const engine::Color box = DrawnAt(recorder, typed->rect.Center(), typed->order);
        // 4.5 is the WCAG AA minimum for text of normal size.
        EXPECT_GE(Contrast(typed->color, box), 4.5f)
            << shown << ": text " << typed->color.r << " on " << box.r << "," << box.g << "," << box.b;
    }

    // The profile's team field is drawn in the skin's own field colours afterwards.
    SignIn();
    Click("个人主页");
    Settle();
    const engine::RecordedText* team = Text("验证原名");
    ASSERT_NE(team, nullptr);
    // Compared with the shared skin, so colours used for the login boxes must not carry over to
    // this field.
    EXPECT_EQ(team->color, engine::Gui::Skin().textField.normal.textColor);
}

TEST_F(PortalPages, ProfileWithoutALoginFallsBackToTheEntry) {
    // The page is forced without a user. The fallback happens while drawing, so a repaint is
    // needed before Page is read.
    accounts->Page = PortalPage::Profile;
    Repaint();
    EXPECT_EQ(accounts->Page, PortalPage::Entry);
    EXPECT_TRUE(Shown("选择进入方式"));
}

}  // namespace
}  // namespace KagiroRacing::Testing
