/*
 * Chooses the web service's address and its extra CA file, asking the command line before the
 * stored settings and, for the address, ending at a build default. Each candidate address passes
 * through Normalise, whose empty result means refused; Url then logs a reason from Refusal and
 * moves on to the next source. Nothing is kept between calls, so a changed setting takes effect at
 * the next one.
 */
#include "engine/net/service_endpoint.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "engine/core/app.h"
#include "engine/core/log.h"
#include "engine/store/key_value_store.h"

#ifndef KAGIRO_SERVICE_URL
#define KAGIRO_SERVICE_URL "https://localhost"
#endif

namespace engine {
namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::optional<std::string> Stored(std::string_view key) {
    KeyValueStore& store = KeyValueStore::Shared();
    if (!store.Has(key)) return std::nullopt;
    return store.Get(key);
}

}  // namespace

std::string ServiceEndpoint::Normalise(std::string_view url) {
    while (!url.empty() && std::isspace(static_cast<unsigned char>(url.front()))) url.remove_prefix(1);
    while (!url.empty() && (std::isspace(static_cast<unsigned char>(url.back())) || url.back() == '/'))
        url.remove_suffix(1);
    std::string lower = Lower(url);
    size_t schemeEnd = lower.starts_with("https://") ? 8 : 0;
    if (schemeEnd == 0 || url.size() == schemeEnd) return {};
    // Callers append a path, which would end up inside a query or fragment.
    for (char c : url)
        if (static_cast<unsigned char>(c) <= ' ' || c == '?' || c == '#') return {};
    return std::string(url);
}

std::string ServiceEndpoint::DefaultUrl() {
    // The build's value meets the same rule, so a default that is not https gives an empty
    // address.
    return Normalise(KAGIRO_SERVICE_URL);
}

namespace {

std::string Refusal(std::string_view url) {
    return Lower(url).find("http://") != std::string::npos
               ? "an http address would send passwords and session tokens in the clear; use https"
               : "not an https address";
}

}  // namespace

std::string ServiceEndpoint::Url() {
    if (auto value = App::ArgumentValue(UrlArgument)) {
        std::string url = Normalise(*value);
        if (!url.empty()) return url;
        Log::Warning("Refusing the service address of " + std::string(UrlArgument) + ": " + Refusal(*value));
    }
    // An empty stored value counts as unset and falls through without a warning.
    if (auto value = Stored(UrlSetting); value && !value->empty()) {
        std::string url = Normalise(*value);
        if (!url.empty()) return url;
        Log::Warning("Refusing the service address of the stored setting " + std::string(UrlSetting) + ": " +
                     Refusal(*value));
    }
    return DefaultUrl();
}

std::string ServiceEndpoint::CaFile() {
    // The path is returned unchecked; whether the file is usable shows when TlsTrust builds its
    // store.
    if (auto value = App::ArgumentValue(CaFileArgument)) return *value;
    if (auto value = Stored(CaFileSetting)) return *value;
    return {};
}

std::string ServiceEndpoint::ToWebSocketUrl(std::string_view httpUrl) {
    std::string lower = Lower(httpUrl.substr(0, 8));
    if (lower.starts_with("https://")) return "wss://" + std::string(httpUrl.substr(8));
    return std::string(httpUrl);
}

}  // namespace engine
