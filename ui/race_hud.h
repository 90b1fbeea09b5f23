#pragma once

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/gui/gui_content.h"
#include "engine/gui/gui_style.h"
#include "engine/math/color.h"
#include "engine/math/rect.h"
#include "engine/math/vector2.h"
#include "ui/hud_game.h"

namespace engine {
class Texture;
class Texture2D;
class TouchScreenKeyboard;
}  // namespace engine

namespace KagiroRacing {

class OnlineClient;
class RaceCar;

// The whole interface, drawn every GUI pass from the session's state: the race set-up pages, the
// in-race HUD with its pit-service panel, and the results.
class RaceHUD : public engine::Component {
public:
    RaceHUD();
    ~RaceHUD() override;

    HUDGame* game = nullptr;

    // Canvas.
    float W = 1600.0f;
    float H = 900.0f;
    float scale = 1.0f;

    // Styles.
    std::unique_ptr<engine::GuiStyle> text;
    std::unique_ptr<engine::GuiStyle> button;
    std::unique_ptr<engine::GuiStyle> field;
    engine::GuiContent labelContent;

    // Palette.
    const engine::Color ink{0.022f, 0.033f, 0.047f, 0.97f};
    const engine::Color muted{0.68f, 0.75f, 0.80f, 1.0f};
    const engine::Color white{0.95f, 0.97f, 0.96f, 1.0f};
    const engine::Color orange{1.0f, 0.48f, 0.05f, 1.0f};
    const engine::Color blue{0.23f, 0.75f, 1.0f, 1.0f};
    const engine::Color lockedRed{0.34f, 0.055f, 0.065f, 0.98f};
    const engine::Color electric{0.12f, 0.93f, 1.0f, 1.0f};
    const engine::Color cardInk{0.06f, 0.085f, 0.115f, 1.0f};
    const engine::Color cardBorder{0.23f, 0.29f, 0.35f, 1.0f};
    const engine::Color readableMuted{0.75f, 0.81f, 0.86f, 1.0f};
    static constexpr engine::Color PlainButton{0.18f, 0.23f, 0.27f, 0.96f};
    static constexpr engine::Color Divider{0.015f, 0.025f, 0.04f, 1.0f};
    // The login and register input boxes: dark text on a light box.
    static constexpr engine::Color AuthBoxColour{0.90f, 0.92f, 0.93f, 1.0f};
    static constexpr engine::Color AuthTextColour{0.08f, 0.10f, 0.12f, 1.0f};

    // HUD.
    std::vector<RaceCar*> hudOrder;
    std::array<float, 2> shownIndex{1.0f, 1.0f};
    std::array<int, 2> shownSet{-1, -1};
    std::unique_ptr<engine::Texture2D> startLens;
    std::array<int, 2> pitChoice{-1, -1};
    std::array<bool, 2> pitRepair{false, false};
    std::array<bool, 2> pitEditing{false, false};

    // Login and profile.
    std::string accountId;
    std::string password;
    std::string teamName;
    std::string filterInput = "3";
    std::string authActive = "account";
    bool passwordVisible = false;
    bool keyboardUpper = false;
    std::string profileId;
    int profileSkin = 0;

    // Online pages: the typed texts, the keyboard's target, the open direct chat and the chat scrolls.
    std::string netActive = "netfriend";
    bool netUpper = false;
    bool netKeyboard = false;
    std::string netFriend;
    std::string netDirect;
    std::string netRoomText;
    std::string netPeer;
    std::string shownRoom;
    int friendPage = 0;
    int netLaps = 5;
    bool requestTab = false;
    engine::Vector2 directScroll;
    engine::Vector2 roomScroll;
    std::string resultRace;

    // System keyboard: the open one and the pending request.
    engine::TouchScreenKeyboard* mobileKeyboard = nullptr;
    std::string mobileField;
    int mobileMax = 128;
    int mobileOpenAttempts = 0;
    double mobileOpenedAt = 0.0;
    std::string pendingMobileField;
    std::string pendingMobileLabel;
    std::string pendingMobileValue;
    int pendingMobileMax = 128;
    bool pendingMobileSecret = false;
    double mobileOpenAt = 0.0;

    // Text sent by the platform's native side.
    struct FieldChange {
        std::string key;
        std::string value;
    };

    // Set-up.
    int setupPage = 0;
    int setupPlayer = 0;
    float portalOffset = 0.0f;
    std::map<std::string, engine::Texture*> menuPreviews;
    std::string paceOwner;
    std::string paceTrack;
    std::string paceSummary;
    double nextPaceRead = 0.0;

    // Results.
    int resultPlayer = 0;
    int resultPage = 0;

    // Touch controls and their layout editor.
    int controlDrag = -1;
    std::map<std::string, engine::Texture*> metalControls;

    // Frame.
    static float UIScale();
    void Start() override;
    void Update() override;
    void OnGui() override;
    void Init();
    void Rect(float x, float y, float w, float h, engine::Color colour);
    void T(const std::string& value, float x, float y, float w, float h, int size, engine::Color colour,
           engine::TextAnchor anchor = engine::TextAnchor::MiddleLeft);
    bool Button(const std::string& value, float x, float y, float w, float h, bool primary, int size);
    bool PreviewCard(float x, float y, float w, float h, bool selected);
    // A tap-to-edit field: its text arrives through the system keyboard, which writes the field named
    // by key. Returns value unchanged.
    std::string Field(const std::string& key, const std::string& label, const std::string& value, float x,
                      float y, float w, float h, int max, bool secret);
    static std::string TimeText(double seconds);
    static std::string DateText(const std::string& value);
    engine::Color PlayerColour(int player) const { return player == 0 ? orange : blue; }

    // Portal pages: the account entry, login and register forms and the profile page.
    void Portal();
    void AndroidAuthPage(bool registering);
    bool AuthInputBox(const std::string& value, float x, float y, float w, float h, bool active);
    void ProfilePage();

    // Set-up pages.
    void Menu();
    void Settings();
    void VehicleAndTyrePage();
    void EventCard(int index, float x, float y, float w, float h);
    int LapStepper(int value, float x, float y, float w, float h);
    void SelectEvent(int index);
    std::string PersonalPaceSummary();
    engine::Texture* MenuPreview(const std::string& id);
    void PreviewImage(const std::string& id, float x, float y, float w, float h);
    static std::string SelectionTeamName(int team);
    bool UpdateAvailable() const;
    float StartRow() const { return UpdateAvailable() ? 791.0f : 817.0f; }
    void UpdateLink();
    void ReviewSetupPage(int page) { setupPage = page; }

    // In-race HUD.
    void RaceScreens();
    void PlayerHUD(int player, float width);
    static engine::Rect NoticeArea(bool twoPlayers, float width, bool touch);
    void DrawStartLights(engine::Rect& area);
    void PitPanel(int player, float width);
    void ERSStatus(int player, float width, float y, float s);
    void WeatherOverlay();
    void Pause();
    void OnlineRaceMenu();

    // Online pages: the portal with friends, requests, direct chat and invitations, the room lobby, the
    // online keyboard and the spectator lobby. They read the online client and send through it.
    OnlineClient* Online() const;
    // A button that reacts only while `enabled`; the caller's enabled flag is put back.
    bool ButtonIf(bool enabled, const std::string& value, float x, float y, float w, float h, bool primary, int size);
    void OnlinePortal();
    void OnlineLobby();
    void OnlineKeyboard();
    void OnlineSpectatorLobby();
    void ChatBox(const std::deque<std::string>& lines, float x, float y, float w, float h, engine::Vector2& scroll);
    std::string OnlineField(const std::string& key, const std::string& label, const std::string& value, float x,
                            float y, float w, float h);
    const std::string& NetValue() const;
    void NetKey(const std::string& key);
    void OpenChatInput();
    void RoomLapStepper(float x, float y, float w, float h);
    // A first-come room choice (circuit or laps): open to choose, and its state text.
    bool ChoiceOpen(const std::string& owner, double deadline) const;
    std::string ChoiceLabel(const std::string& owner, double deadline) const;
    // The camera's window in the spectator lobby, normalised from the bottom-left of the screen.
    static engine::Rect SpectatorViewport();
    void ClearOnlineFields();
    void ClearRoomField();
    void ClearDirectField(const std::string& peer);

    // Touch controls.
    engine::Texture* MetalTexture(const std::string& name);
    void Metal(const std::string& name, const engine::Rect& rect);
    static void RotateControl(float degrees, float pivotX, float pivotY);
    void DrawMobileControl(int action, const engine::Rect& r, bool editing, int player);
    // A white label with a dark shadow, legible over the race view.
    void ShadedT(const std::string& value, float x, float y, float w, float h, int size,
                 engine::TextAnchor anchor = engine::TextAnchor::MiddleCenter);
    void MobileControls(int player, float width);
    void MobileERS(int player, float width);
    void DestroyMobileTextures();
    void ControlsPage();

    // Keyboards.
    void QueueMobile(const std::string& key, const std::string& label, const std::string& value, int limit,
                     bool secret);
    bool MobileBusy() const { return mobileKeyboard != nullptr || !pendingMobileField.empty(); }
    void PollMobileKeyboard();
    void OpenPendingMobile();
    void AssignMobileText(const std::string& value);
    void SetOnlineField(const std::string& key, const std::string& value);
    // Entry for the platform's native side: JSON of FieldChange.
    void SetPortalField(const std::string& json);
    static std::string AuthAppend(const std::string& current, const std::string& key, int limit, bool idOnly);
    static std::string AuthDelete(const std::string& current);
    void AuthKey(const std::string& key, float x, float y, float w, float h);
    // The login keyboard, in band coordinates of the front-end page.
    void LoginKeyboard();

    // Results.
    void Finish();
    void CupResults();
    void Podium(const std::vector<RaceCar*>& order);
    void Classification(const std::vector<RaceCar*>& order);
    void LapList(const RaceCar& car, float y0, bool racing);
    // The last page of a car's lap list, ten laps a page.
    static int LastResultPage(const RaceCar& car);

private:
    void GlideSpeedIndex();
    void WriteField(const std::string& key, const std::string& value);
    engine::Texture2D* StartLens();
};

}  // namespace KagiroRacing
