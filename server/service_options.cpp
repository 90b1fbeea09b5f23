/*
 * Reads the command line as pairs of a name and a value, then checks which options may stand
 * together. The first problem found stops the parsing with a message in `error`.
 */
#include "server/service_options.h"

#include <charconv>

namespace KagiroRacing::Service {

std::optional<ServiceOptions> ServiceOptions::Parse(const std::vector<std::string>& arguments, std::string& error) {
    ServiceOptions options;
#ifdef KAGIRO_VERSION
    // The built-in default; a -version option replaces it.
    options.version = KAGIRO_VERSION;
#endif
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        // Checked before the name is looked at, so an unknown option at the very end is reported
        // as missing its value.
        if (i + 1 >= arguments.size()) {
            error = "missing value after " + name;
            return std::nullopt;
        }
        // Taken whatever it looks like: in "-port -cert", "-cert" is the value and fails as a
        // number. A repeated option keeps its last value, except -designer, which collects them.
        const std::string& value = arguments[++i];
        if (name == "-port") {
            int port = -1;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
            // from_chars stops at the first character that does not fit, so the end test is what
            // rejects "80x".
            if (ec != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535) {
                error = "-port wants a number from 0 to 65535";
                return std::nullopt;
            }
            options.port = port;
        } else if (name == "-cert") {
            options.certificate = value;
        } else if (name == "-key") {
            options.key = value;
        } else if (name == "-cert-out") {
            options.certificateOut = value;
        } else if (name == "-key-out") {
            options.keyOut = value;
        } else if (name == "-state") {
            options.state = value;
        } else if (name == "-tuning") {
            options.tuning = value;
        } else if (name == "-version") {
            options.version = value;
        } else if (name == "-designer") {
            options.designers.push_back(value);
        } else {
            error = "unknown option " + name;
            return std::nullopt;
        }
    }
    // True when exactly one of the two is set; an empty value counts as not given.
    if (options.certificate.empty() != options.key.empty()) {
        error = "-cert and -key go together";
        return std::nullopt;
    }
    if (!options.certificate.empty() && (!options.certificateOut.empty() || !options.keyOut.empty())) {
        error = "-cert-out and -key-out are for a made certificate, not with -cert";
        return std::nullopt;
    }
    return options;
}

const char* ServiceOptions::Usage() {
    return "usage: kagiro-service [-port N] [-cert FILE -key FILE | -cert-out FILE [-key-out FILE]]\n"
           "                      [-state FILE] [-tuning FILE] [-version TEXT] [-designer ID]...\n";
}

}  // namespace KagiroRacing::Service
