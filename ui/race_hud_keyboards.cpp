/*
 * Text entry for the HUD's string fields runs through here, each field being named by a string
 * key. A tapped field queues a request, PollMobileKeyboard opens the touch keyboard once a delay
 * has passed, and while it is open every poll copies its text back into the field. The
 * pendingMobile members describe the next keyboard, while mobileField and mobileMax describe the
 * one opened last. The login key grid edits accountId and password directly, and SetPortalField
 * takes edits as JSON; the touch keyboard and the JSON path both end in WriteField.
 */
#include <algorithm>
#include <iterator>

#include "engine/core/time.h"
#include "engine/gui/gui.h"
#include "engine/input/touch_screen_keyboard.h"
#include "engine/io/json.h"
#include "engine/io/utf8.h"
#include "ui/race_hud.h"

namespace KagiroRacing {

KAGIRO_JSON_RECORD(RaceHUD::FieldChange, key, value)

namespace {

using engine::Gui;
using engine::TouchScreenKeyboard;
using engine::Utf8;

constexpr double OpenDelay = 0.12;
constexpr double ReopenDelay = 0.28;
// Measured from mobileOpenedAt: a keyboard that loses focus sooner than this after opening may be
// queued once more.
constexpr double ReopenWindow = 0.8;
constexpr int AccountLimit = 24;
constexpr int PasswordLimit = 128;
constexpr int TeamLimit = 24;
constexpr int FilterLimit = 4;
constexpr int FriendLimit = 24;
// Shared by direct and room chat. The online page has its own FriendLimit and ChatLimit, which
// must stay equal to these or the key grid and SetPortalField would accept different lengths.
constexpr int ChatLimit = 240;

// Tests one byte. The bytes of a multi-byte UTF-8 character lie outside these ranges, so a check
// over the whole string refuses non-ASCII text.
bool IdCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

std::string Upper(const std::string& key) {
    std::string out = key;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The limit counts characters, not bytes. A negative limit is raised to 0 first, since the cast
// would turn it into a huge length.
std::string Cut(const std::string& value, int limit) {
    return Utf8::Substring(value, 0, static_cast<std::size_t>(std::max(limit, 0)));
}

// One dot per character rather than per byte, so a three-byte Chinese character adds a single dot.
std::string MaskFor(const std::string& value) {
    std::string out;
    for (std::size_t i = Utf8::Length(value); i > 0; --i) out += "\u25CF";
    return out;
}

}  // namespace

// Returns the value as it came in. A tap merely queues the keyboard, and the edited text reaches
// the member later through PollMobileKeyboard and WriteField, so callers need not store the
// result.
std::string RaceHUD::Field(const std::string& key, const std::string& label, const std::string& value, float x,
                           float y, float w, float h, int max, bool secret) {
    std::string shown;
    if (secret)
        shown = passwordVisible ? value : value.empty() ? "点击输入密码" : MaskFor(value);
    else
        shown = value.empty() ? "点击输入" + label : value;
    labelContent.text = shown;
    // Makes room for the show/hide button: with w = 300 the field is 236 wide and the button
    // covers 242 to 300, leaving a gap of 6.
    const float width = secret ? w - 64.0f : w;
    if (Gui::Button({x, y, width, h}, labelContent, *field) && !MobileBusy())
        QueueMobile(key, label, value, max, secret);
    if (secret && Button(passwordVisible ? "隐藏" : "显示", x + w - 58.0f, y + 5.0f, 58.0f, h - 10.0f, false, 15))
        passwordVisible = !passwordVisible;
    return value;
}

// Records the request without opening anything; a second call before the keyboard opens replaces
// the first. Resetting the attempt count gives each new request its own chance of a reopen.
void RaceHUD::QueueMobile(const std::string& key, const std::string& label, const std::string& value, int limit,
                          bool secret) {
    pendingMobileField = key;
    pendingMobileLabel = label;
    pendingMobileValue = value;
    pendingMobileMax = limit;
    pendingMobileSecret = secret;
    mobileOpenAttempts = 0;
    mobileOpenAt = engine::Time::UnscaledTime() + OpenDelay;
}

void RaceHUD::PollMobileKeyboard() {
    const double now = engine::Time::UnscaledTime();
    if (mobileKeyboard == nullptr) {
        // An empty pending key means nothing is queued.
        if (!pendingMobileField.empty() && now >= mobileOpenAt) OpenPendingMobile();
        return;
    }
    // Text is read before the status is looked at, so the last characters are stored even in the
    // poll that finds the keyboard closed.
    const std::string typed = Cut(mobileKeyboard->Text(), mobileMax);
    AssignMobileText(typed);
    switch (mobileKeyboard->GetStatus()) {
        // Canceling keeps what was typed, because AssignMobileText has already written it.
        case TouchScreenKeyboard::Status::Done:
        case TouchScreenKeyboard::Status::Canceled:
            mobileKeyboard = nullptr;
            break;
        case TouchScreenKeyboard::Status::LostFocus:
            mobileKeyboard = nullptr;
            // Allows one automatic reopen. The first opening raises the count from 0 to 1, so a
            // focus loss after 0.5 queues again; the second opening makes it 2 and a further loss
            // is final. Calling QueueMobile here would reset the count and let this repeat.
            if (now - mobileOpenedAt < ReopenWindow && mobileOpenAttempts <= 1) {
                pendingMobileField = mobileField;
                pendingMobileLabel = mobileField == "password"  ? "密码"
                                     : mobileField == "account" ? "账号 ID"
                                                                : "输入";
                // The new keyboard starts from the text typed so far.
                pendingMobileValue = typed;
                pendingMobileMax = mobileMax;
                pendingMobileSecret = mobileField == "password";
                mobileOpenAt = now + ReopenDelay;
            }
            break;
        case TouchScreenKeyboard::Status::Visible:
            break;
    }
}

void RaceHUD::OpenPendingMobile() {
    mobileMax = pendingMobileMax;
    mobileField = pendingMobileField;
    // Marks the request as used, after its key has been copied to mobileField. Left in place, it
    // would open the keyboard again as soon as this one closed.
    pendingMobileField.clear();
    ++mobileOpenAttempts;
    mobileOpenedAt = engine::Time::UnscaledTime();
    TouchScreenKeyboard::SetHideInput(false);
    TouchScreenKeyboard::Options options;
    options.autocorrection = false;
    options.multiline = false;
    options.secure = pendingMobileSecret;
    options.alert = false;
    options.placeholder = pendingMobileLabel;
    options.characterLimit = mobileMax;
    mobileKeyboard = TouchScreenKeyboard::Open(pendingMobileValue, options);
}

// Performs no checks of its own; limits and character rules are the caller's job. Keys unknown
// here go on to SetOnlineField, which ignores those it does not know either.
void RaceHUD::WriteField(const std::string& key, const std::string& value) {
    if (key == "account")
        accountId = value;
    else if (key == "password")
        password = value;
    else if (key == "team")
        teamName = value;
    else if (key == "filter")
        filterInput = value;
    else
        SetOnlineField(key, value);
}

void RaceHUD::AssignMobileText(const std::string& value) { WriteField(mobileField, value); }

void RaceHUD::SetOnlineField(const std::string& key, const std::string& value) {
    if (key == "netfriend")
        netFriend = value;
    else if (key == "netdirect")
        netDirect = value;
    else if (key == "netroom")
        netRoomText = value;
}

// Malformed JSON or an unknown key leaves all fields unchanged.
void RaceHUD::SetPortalField(const std::string& json) {
    FieldChange change;
    if (!engine::Json::TryFromJson(json, change)) return;
    // Each field's own limit and character rule, as its keyboard applies them; a text that breaks them
    // is refused whole.
    struct Rule {
        const char* key;
        int limit;
        bool idOnly;
    };
    // A key that WriteField gains must also be listed here, otherwise its JSON changes are
    // dropped.
    static constexpr Rule Rules[] = {{"account", AccountLimit, true}, {"password", PasswordLimit, false},
                                     {"team", TeamLimit, false},      {"filter", FilterLimit, false},
                                     {"netfriend", FriendLimit, true}, {"netdirect", ChatLimit, false},
                                     {"netroom", ChatLimit, false}};
    const auto rule = std::find_if(std::begin(Rules), std::end(Rules),
                                   [&](const Rule& r) { return change.key == r.key; });
    if (rule == std::end(Rules)) return;
    // The limit itself is allowed: an account of 24 characters passes, one of 25 does not.
    if (Utf8::Length(change.value) > static_cast<std::size_t>(rule->limit)) return;
    // An empty value passes, as all_of is true for an empty range, so an id field can be cleared
    // this way.
    if (rule->idOnly && !std::all_of(change.value.begin(), change.value.end(), IdCharacter)) return;
    WriteField(change.key, change.value);
}

// Returns the new text and leaves the argument alone; a refused key gives back the current text.
// With limit 24 and 23 characters present, a two-character key adds just its first.
std::string RaceHUD::AuthAppend(const std::string& current, const std::string& key, int limit, bool idOnly) {
    const std::size_t length = Utf8::Length(current);
    if (key.empty() || length >= static_cast<std::size_t>(std::max(limit, 0))) return current;
    // Looks at the first byte alone, which is enough for the one-character keys of the grids; the
    // empty test above makes front() valid.
    if (idOnly && !IdCharacter(key.front())) return current;
    return Cut(current + key, limit);
}

// Removes a whole UTF-8 character. The zero case is split off because length - 1 would wrap
// around.
std::string RaceHUD::AuthDelete(const std::string& current) {
    const std::size_t length = Utf8::Length(current);
    return length == 0 ? std::string() : Utf8::Substring(current, 0, length - 1);
}

// Draws one key and applies its click. The account rule rejects the grid's symbols except the
// underscore; with authActive set to anything but "account", the password gets the key.
void RaceHUD::AuthKey(const std::string& key, float x, float y, float w, float h) {
    if (!Button(key, x, y, w, h, false, 21)) return;
    if (authActive == "account")
        accountId = AuthAppend(accountId, key, AccountLimit, true);
    else
        password = AuthAppend(password, key, PasswordLimit, false);
}

void RaceHUD::LoginKeyboard() {
    // Read once, so the delete, clear and system keyboard buttons below keep the same target even
    // in the pass where the switch button changes authActive.
    const bool account = authActive == "account";
    T("当前输入：" + std::string(account ? "账号 ID" : "密码"), 750, 190, 790, 42, 26, orange,
      engine::TextAnchor::MiddleCenter);
    const std::string digits = "1234567890";
    for (std::size_t i = 0; i < digits.size(); ++i)
        AuthKey(digits.substr(i, 1), 750.0f + 80.0f * static_cast<float>(i), 242, 72, 48);
    struct Row {
        const char* keys;
        float x;
        float y;
    };
    // Keys are 80 apart, so the second row starts half a key to the right of the first and the
    // third row one and a half.
    for (const Row& row : {Row{"qwertyuiop", 750, 302}, Row{"asdfghjkl", 790, 362}, Row{"zxcvbnm", 870, 422}}) {
        const std::string keys = row.keys;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const std::string key = keys.substr(i, 1);
            AuthKey(keyboardUpper ? Upper(key) : key, row.x + 80.0f * static_cast<float>(i), row.y, 72, 48);
        }
    }
    const char* symbols[] = {"_", "-", ".", "@", "!", "?"};
    for (int i = 0; i < 6; ++i) AuthKey(symbols[i], 790.0f + 104.0f * static_cast<float>(i), 490, 94, 48);

    if (Button(keyboardUpper ? "小写" : "大写", 750, 550, 145, 52, false, 21)) keyboardUpper = !keyboardUpper;
    std::string& active = account ? accountId : password;
    if (Button("删除 ⌫", 910, 550, 190, 52, true, 22)) active = AuthDelete(active);
    if (Button("清空", 1115, 550, 145, 52, false, 21)) active.clear();
    if (Button(account ? "转到密码" : "转到账号", 1275, 550, 265, 52, false, 21))
        authActive = account ? "password" : "account";
    if (Button("打开手机键盘（备用）", 750, 620, 790, 54, false, 22) && !MobileBusy()) {
        if (account)
            QueueMobile("account", "账号 ID", accountId, AccountLimit, false);
        else
            QueueMobile("password", "密码", password, PasswordLimit, true);
    }
    T(account ? "账号仅接受字母、数字和 _" : "密码可使用右侧字母、数字和符号", 750, 682, 790, 32, 19, muted,
      engine::TextAnchor::MiddleCenter);
}

}  // namespace KagiroRacing
