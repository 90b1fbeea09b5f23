#pragma once

#include <string>
#include <string_view>

namespace engine {

// The address of the game's web service: scheme, host and optional port, without a trailing
// slash ("https://host:8443"); callers append their paths.
// Taken from the command line (-service-url URL), else the stored setting "KagiroServiceUrl",
// else the build's default (CMake KAGIRO_SERVICE_URL). Only https addresses are used: passwords
// and session tokens travel over it. Any other value is refused with a warning.
//
// The same sources give an optional extra CA certificate file (PEM) trusted beside the system
// store, for a service with its own certificate: -service-ca-file PATH, else the stored
// setting "KagiroServiceCaFile"; empty for none.
class ServiceEndpoint {
public:
    static constexpr std::string_view UrlArgument = "-service-url";
    static constexpr std::string_view UrlSetting = "KagiroServiceUrl";
    static constexpr std::string_view CaFileArgument = "-service-ca-file";
    static constexpr std::string_view CaFileSetting = "KagiroServiceCaFile";

    static std::string Url();
    static std::string DefaultUrl();
    static std::string CaFile();

    // "https://h/x" -> "wss://h/x"; anything else unchanged.
    static std::string ToWebSocketUrl(std::string_view httpUrl);

    // The address as Url() would use it: trimmed, without trailing slashes; empty when it is
    // not an https address with a host.
    static std::string Normalise(std::string_view url);
};

}  // namespace engine
