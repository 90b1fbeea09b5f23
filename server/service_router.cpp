/*
 * Turns one HTTP request into one JSON or HTML reply. Handle checks the path of the target, looks
 * the endpoint up in a table built for that request, checks the method, decodes the query and
 * passes query, bearer token and body to the entry's function. Most entries call ServiceState and
 * wrap its result with JsonResponse. POST bodies are parsed under bounds on nesting and value
 * count before the state is asked anything. The static questions about a target go through the
 * same SafePath as Handle, so they judge a path the way it does.
 */
#include "server/service_router.h"

#include <charconv>
#include <functional>
#include <map>
#include <type_traits>

#include "engine/io/files.h"
#include "server/ghost_text.h"

namespace KagiroRacing::Service {
namespace {

using engine::JsonValue;
using Token = ServiceState::Token;

constexpr std::string_view BadRequest = "请求格式错误";

ServiceResponse ErrorResponse(int status, std::string_view text) {
    return ServiceRouter::JsonResponse(ServiceResult::Error(status, text));
}

// Gives 0 to 15 for a hex digit of either case and -1 for any other character, which ParseQuery
// tests for as a negative. 'b' gives 98 - 97 + 10 = 11.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The query's keys and percent-decoded values (first occurrence wins); nullopt for a bad escape.
std::optional<std::map<std::string, std::string, std::less<>>> ParseQuery(std::string_view target) {
    std::map<std::string, std::string, std::less<>> values;
    std::size_t mark = target.find('?');
    // No query at all is an empty map; nullopt is kept for a query that cannot be decoded.
    if (mark == std::string_view::npos) return values;
    std::string_view query = target.substr(mark + 1);
    while (!query.empty()) {
        std::size_t end = query.find('&');
        std::string_view pair = query.substr(0, end);
        // The query moves on before the pair is looked at, so the continue below cannot loop on
        // the same text. At the last pair, npos + 1 would wrap to 0 and read that pair again for
        // ever, hence the test.
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        if (pair.empty()) continue;
        std::size_t equals = pair.find('=');
        // A pair without "=" is all key: substr up to npos takes the whole text, and the value
        // stays empty.
        std::string_view key = pair.substr(0, equals);
        std::string_view raw =
            equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
        std::string value;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '%') {
                // Both digits must be inside the value: "%4" has size 2, so 0 + 2 >= 2 refuses it,
                // while "%41" has size 3 and passes.
                if (i + 2 >= raw.size()) return std::nullopt;
                int high = HexDigit(raw[i + 1]);
                int low = HexDigit(raw[i + 2]);
                if (high < 0 || low < 0) return std::nullopt;
                // "%41" gives 4 * 16 + 1 = 65, the letter A. The loop's own step then adds one to
                // the 2 skipped here.
                value.push_back(static_cast<char>(high * 16 + low));
                i += 2;
            } else if (raw[i] == '+') {
                value.push_back(' ');
            } else {
                value.push_back(raw[i]);
            }
        }
        // emplace leaves an existing key alone, which is what makes the first occurrence win. Keys
        // are stored as written; only values are decoded.
        values.emplace(std::string(key), std::move(value));
    }
    return values;
}

// Accepts a text only when all of it is one int. "5x" stops before the x and is refused, as are a
// leading space or plus sign, which from_chars does not skip, and a number too large for int.
std::optional<int> ParseInt(std::string_view text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Fills a request record from a body, and is false for anything that is not such a record within
// the bounds. A ghost upload goes through its own reader; the other records go through a bounded
// tree.
template <typename T>
bool ReadBody(const std::string& body, T& record) {
    if constexpr (std::is_same_v<T, GhostUpload>) {
        // A ghost's poses go straight into the record, with no tree of them.
        if (ServiceRouter::HasByteOrderMark(body)) return false;
        return ReadGhostUpload(body, record, ServiceRouter::BodyDepth, ServiceRouter::GhostBodyValues);
    }
    std::optional<JsonValue> tree = ServiceRouter::ParseBody(body, ServiceRouter::BodyDepth, ServiceRouter::BodyValues);
    // Read into a separate value first, so a body that fails halfway leaves the caller's record as
    // it was.
    T value{};
    if (!tree || !engine::json_detail::Read(*tree, value)) return false;
    record = std::move(value);
    return true;
}

// Works in a single pass over the input, so the ampersands it writes are not escaped a second
// time. Both kinds of quote are replaced too, which lets the result stand inside an attribute as
// well as in text.
std::string EscapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// One entry of Handle's table. The answers capture Handle's locals and the request by reference,
// so a Route must not outlive the call that built it.
struct Route {
    const char* method;
    // Answers a request already checked for its method; the query map, the bearer token and the body.
    std::function<ServiceResponse(const std::map<std::string, std::string, std::less<>>&, const Token&,
                                  const std::string&)>
        answer;
};

}  // namespace

ServiceRouter::ServiceRouter(ServiceState& stateIn, Settings settingsIn)
    : state(stateIn), settings(std::move(settingsIn)) {}

ServiceResponse ServiceRouter::JsonResponse(ServiceResult&& result) {
    ServiceResponse response;
    response.status = result.status;
    // A result that carries ready text is sent as it stands and its tree is ignored; this is how
    // ghost replies avoid a tree. Otherwise the tree is dumped.
    response.body = result.text.empty() ? engine::Json::Dump(result.body) : std::move(result.text);
    return response;
}

bool ServiceRouter::HasByteOrderMark(std::string_view body) {
    return body.substr(0, 3) == "\xEF\xBB\xBF";
}

// Looks only at the path, not at the method or the query. "/best-run" is included because its
// reply sends back the ghost that was kept.
bool ServiceRouter::GivesGhostReply(std::string_view target) {
    std::optional<std::string_view> path = SafePath(target);
    return path && (*path == std::string(ApiPrefix) + "/ghost5" || *path == std::string(ApiPrefix) + "/best-run");
}

bool ServiceRouter::TakesGhostBody(std::string_view target) {
    std::optional<std::string_view> path = SafePath(target);
    return path && *path == std::string(ApiPrefix) + "/best-run";
}

// Both conditions are needed for the 32 MiB limit: without a login, or for another target, the
// limit is 1 MiB.
std::size_t ServiceRouter::BodyLimitFor(std::string_view target, bool loggedIn) {
    return loggedIn && TakesGhostBody(target) ? GhostBodyLimit : BodyLimit;
}

namespace {

// Walks a JSON text without keeping it: whether it nests and holds no more than allowed.
struct BoundsCheck {
    using number_integer_t = JsonValue::number_integer_t;
    using number_unsigned_t = JsonValue::number_unsigned_t;
    using number_float_t = JsonValue::number_float_t;
    using string_t = JsonValue::string_t;
    using binary_t = JsonValue::binary_t;

    // The two limits must stay the first members, in this order: ParseBody fills them by position
    // with check{depth, values}.
    int maxDepth;
    std::size_t maxValues;
    // The number of containers open at this moment; it falls again at each end, whereas values
    // only grows.
    int depth = 0;
    std::size_t values = 0;

    // Counts before comparing, so with a limit of 4096 the 4096th value passes and the 4097th
    // returns false, which makes the parser stop there.
    bool Value() { return ++values <= maxValues; }
    // A container counts as a value and as a level: [[1]] comes to three values and a depth of 2.
    bool Open() { return Value() && ++depth <= maxDepth; }
    bool null() { return Value(); }
    bool boolean(bool) { return Value(); }
    bool number_integer(number_integer_t) { return Value(); }
    bool number_unsigned(number_unsigned_t) { return Value(); }
    bool number_float(number_float_t, const string_t&) { return Value(); }
    bool string(string_t&) { return Value(); }
    bool binary(binary_t&) { return Value(); }
    bool start_object(std::size_t) { return Open(); }
    // Keys are not counted, so {"a":1} holds two values, the object and the number.
    bool key(string_t&) { return true; }
    // The comma lowers the depth and then yields true to go on. Containers side by side therefore
    // do not add up: [[],[]] only reaches depth 2.
    bool end_object() { return --depth, true; }
    bool start_array(std::size_t) { return Open(); }
    bool end_array() { return --depth, true; }
    // A syntax error ends the walk with false, just like a broken bound, so ParseBody treats both
    // alike.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

}  // namespace

std::optional<JsonValue> ServiceRouter::ParseBody(std::string_view body, int depth, std::size_t values) {
    // The game sends its UTF-8 text as it stands; a byte-order mark is no part of JSON.
    if (HasByteOrderMark(body)) return std::nullopt;
    // Checked first, without building anything, so a body past the bounds costs no memory.
    BoundsCheck check{depth, values};
    // The last argument asks for strict parsing: text after the JSON value makes the body invalid.
    if (!JsonValue::sax_parse(body.begin(), body.end(), &check, nlohmann::detail::input_format_t::json, true))
        return std::nullopt;
    // With exceptions turned off, a failed parse comes back as a discarded value, which is tested
    // next.
    JsonValue tree = JsonValue::parse(body.begin(), body.end(), nullptr, false);
    if (tree.is_discarded()) return std::nullopt;
    return tree;
}

// The returned view points into the target, so it is valid only as long as the caller's text is.
std::optional<std::string_view> ServiceRouter::SafePath(std::string_view target) {
    std::string_view path = target.substr(0, target.find('?'));
    if (path.empty() || path.front() != '/') return std::nullopt;
    // The bare root is let through here because the segment loop would see one empty segment in it
    // and refuse it.
    if (path == "/") return path;
    for (char c : path) {
        auto byte = static_cast<unsigned char>(c);
        // Leaves the bytes 0x21 to 0x7E without "%" and backslash. With no escapes possible, a
        // path can be compared with the endpoint names as received.
        if (byte <= 0x20 || byte >= 0x7F || c == '%' || c == '\\') return std::nullopt;
    }
    std::size_t start = 1;
    // Uses <= so that a trailing slash is noticed: in "/a/" the second segment starts at 3, the
    // size of the path, and comes out empty. For "/a" start also becomes 3, but the size is 2 and
    // the loop ends.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view segment = path.substr(start, end - start);
        // A trailing slash ends the path in an empty segment too.
        if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
        start = end + 1;
    }
    return path;
}

bool ServiceRouter::IsWebSocketTarget(std::string_view target) {
    std::optional<std::string_view> path = SafePath(target);
    return path && *path == WebSocketPath;
}

// The three outcomes matter to ServiceState: nullopt is treated as not logged in, while an empty
// token is answered like a session that has ended.
Token ServiceRouter::BearerToken(const std::optional<std::string>& authorization) {
    if (!authorization) return std::nullopt;
    std::string_view value = *authorization;
    constexpr std::string_view scheme = "bearer ";
    if (value.size() <= scheme.size()) return std::string();
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = value[i];
        // The scheme is compared without regard to ASCII case, so "BEARER x" is taken as well.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i]) return std::string();
    }
    // Only spaces are stripped from the ends. A tab, or a space in the middle, is caught by the
    // byte check further down.
    std::string_view token = value.substr(scheme.size());
    while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
    while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
    if (token.empty() || token.size() > 256) return std::string();
    for (char c : token)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            return std::string();
    return std::string(token);
}

ServiceResponse ServiceRouter::Tuning() const {
    ServiceResponse response;
    if (settings.tuningFile.empty()) {
        response.body = "{}";
        return response;
    }
    // Read anew for each request, so an edited file shows without a restart. The text is passed on
    // as it is, without being parsed.
    std::optional<std::string> text = engine::Files::ReadText(settings.tuningFile);
    if (!text) return ErrorResponse(503, "调校文档暂不可用");
    response.body = std::move(*text);
    return response;
}

ServiceResponse ServiceRouter::Version() const {
    JsonValue body = JsonValue::object();
    body["version"] = settings.version;
    ServiceResponse response;
    response.body = engine::Json::Dump(body);
    return response;
}

ServiceResponse ServiceRouter::DesignerPage() const {
    ServiceResponse tuning = Tuning();
    // An unreadable tuning file leaves the document part of the page blank instead of failing the
    // page.
    std::string document = tuning.status == 200 ? tuning.body : "";
    ServiceResponse response;
    response.contentType = "text/html; charset=utf-8";
    // Forbids the page to load or run anything. 'unsafe-inline' for styles is needed by the style
    // block in the page's own head.
    response.headers.emplace_back("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.body =
        "<!DOCTYPE html>\n<html lang=\"zh\"><head><meta charset=\"utf-8\"><title>设计后台</title>"
        "<style>body{font-family:sans-serif;margin:2em}pre{background:#eee;padding:1em;white-space:pre-wrap}"
        "</style></head><body><h1>设计后台</h1><p>当前版本：" +
        EscapeHtml(settings.version) + "</p><h2>调校文档</h2><pre>" + EscapeHtml(document) +
        "</pre></body></html>\n";
    return response;
}

// The order of the checks decides the answer: a malformed path is 400, an unknown endpoint 404, a
// wrong method 405 and a bad query escape 400, all before the token or body is looked at.
ServiceResponse ServiceRouter::Handle(const ServiceRequest& request) const {
    std::optional<std::string_view> safe = SafePath(request.target);
    if (!safe) return ErrorResponse(400, "无效的地址");
    std::string_view path = *safe;
    // The slash after the prefix is required, so a path that merely begins with the same letters
    // is not taken. The size test comes first because it keeps path[ApiPrefix.size()] inside the
    // text.
    if (path.size() <= ApiPrefix.size() || path.substr(0, ApiPrefix.size()) != ApiPrefix ||
        path[ApiPrefix.size()] != '/')
        return ErrorResponse(404, "未知的接口");
    const std::string endpoint(path.substr(ApiPrefix.size()));

    using Query = std::map<std::string, std::string, std::less<>>;
    auto json = [](ServiceResult result) { return JsonResponse(std::move(result)); };
    // A missing track becomes an empty text and is left to the state's catalog check.
    auto track = [](const Query& query) {
        auto it = query.find("track");
        return it == query.end() ? std::string() : it->second;
    };
    // Each POST body is one JSON object of the endpoint's request record.
    auto post = [&](auto record, auto call) {
        // record, call and json are captured by copy because post's parameters are gone once it
        // returns. mutable lets ReadBody write into the captured record. The body is read before
        // the token is used, so a bad body gets 400 even without a login.
        return [record, call, json](const Query&, const Token& token, const std::string& body) mutable {
            if (!ReadBody(body, record)) return ErrorResponse(400, BadRequest);
            return json(call(token, record));
        };
    };
    // A reference member is not made const by a const method, so the state's changing methods can
    // be called from here.
    ServiceState& s = state;
    // Built for each request because the entries capture it, the client address included; calls on
    // different threads share no table.
    const std::map<std::string, Route, std::less<>> routes = {
        {"/session", {"GET", [&](const Query&, const Token& token, const std::string&) { return json(s.Session(token)); }}},
        {"/register", {"POST", post(AuthRequest{}, [&](const Token&, const AuthRequest& r) { return s.Register(r, request.address); })}},
        {"/login", {"POST", post(AuthRequest{}, [&](const Token&, const AuthRequest& r) { return s.Login(r, request.address); })}},
        {"/logout",
         {"POST",
          [&](const Query&, const Token& token, const std::string& body) {
              // The body must be a JSON object even though none of its members is used.
              std::optional<JsonValue> tree = ParseBody(body, BodyDepth, BodyValues);
              if (!tree || !tree->is_object()) return ErrorResponse(400, BadRequest);
              return json(s.Logout(token));
          }}},
        {"/profile", {"POST", post(ProfileRequest{}, [&](const Token& t, const ProfileRequest& r) { return s.Profile(t, r); })}},
        {"/controls", {"POST", post(ControlRequest{}, [&](const Token& t, const ControlRequest& r) { return s.Controls(t, r); })}},
        {"/boards",
         {"GET",
          [&](const Query& query, const Token& token, const std::string&) {
              auto laps = query.find("laps");
              // Missing laps and laps that are no number are both refused here; the allowed range
              // is checked in ServiceState::Boards.
              std::optional<int> count = laps == query.end() ? std::nullopt : ParseInt(laps->second);
              if (!count) return ErrorResponse(400, "圈数无效");
              return json(s.Boards(token, track(query), *count));
          }}},
        {"/single-races", {"GET", [&](const Query& q, const Token& t, const std::string&) { return json(s.SingleRaces(t, track(q))); }}},
        {"/ghost5", {"GET", [&](const Query& q, const Token& t, const std::string&) { return json(s.Ghost(t, track(q))); }}},
        {"/best-run", {"POST", post(GhostUpload{}, [&](const Token& t, const GhostUpload& r) { return s.BestRun(t, r); })}},
        {"/races", {"POST", post(RaceRequest{}, [&](const Token& t, const RaceRequest& r) { return s.Races(t, r); })}},
        {"/lap", {"POST", post(LapRequest{}, [&](const Token& t, const LapRequest& r) { return s.Lap(t, r); })}},
        {"/finish", {"POST", post(FinishRequest{}, [&](const Token& t, const FinishRequest& r) { return s.Finish(t, r); })}},
        {"/abandon", {"POST", post(RaceRequest{}, [&](const Token& t, const RaceRequest& r) { return s.Abandon(t, r); })}},
        {"/online/tuning", {"GET", [&](const Query&, const Token&, const std::string&) { return Tuning(); }}},
        {"/online/version", {"GET", [&](const Query&, const Token&, const std::string&) { return Version(); }}},
        {"/track-bests", {"GET", [&](const Query&, const Token&, const std::string&) { return json(s.TrackBests()); }}},
        {"/online/designer", {"GET", [&](const Query&, const Token&, const std::string&) { return DesignerPage(); }}},
        {"/online/ws",
         {"GET",
          [&](const Query&, const Token&, const std::string&) {
              // Reached by a plain GET of the WebSocket path: 400 says an upgrade is wanted, 404
              // that no handler is there.
              return webSocketAvailable ? ErrorResponse(400, "需要 WebSocket 连接") : ErrorResponse(404, "在线服务未开启");
          }}},
    };

    auto route = routes.find(endpoint);
    if (route == routes.end()) return ErrorResponse(404, "未知的接口");
    if (request.method != route->second.method) {
        ServiceResponse response = ErrorResponse(405, "请求方法不允许");
        // A 405 reply has to name the accepted method, and each endpoint has exactly one.
        response.headers.emplace_back("Allow", route->second.method);
        return response;
    }
    std::optional<Query> query = ParseQuery(request.target);
    if (!query) return ErrorResponse(400, "无效的地址");
    return route->second.answer(*query, BearerToken(request.authorization), request.body);
}

}  // namespace KagiroRacing::Service
