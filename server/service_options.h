#pragma once

#include <optional>
#include <string>
#include <vector>

namespace KagiroRacing::Service {

// The service's command line.
struct ServiceOptions {
    int port = 0;                // 0: a free port, printed at start
    std::string certificate;     // -cert FILE (PEM), with -key FILE
    std::string key;
    std::string certificateOut;  // -cert-out FILE: where a made certificate is written
    std::string keyOut;          // -key-out FILE: where its key is written (mode 0600)
    std::string state;           // -state FILE: the saved state
    std::string tuning;          // -tuning FILE: the document of /online/tuning, read at each request
    std::string version;         // -version TEXT: the text of /online/version
    std::vector<std::string> designers;  // -designer ID, once per account id

    // The options, or nullopt with `error` set.
    static std::optional<ServiceOptions> Parse(const std::vector<std::string>& arguments, std::string& error);
    static const char* Usage();
};

}  // namespace KagiroRacing::Service
