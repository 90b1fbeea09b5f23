#pragma once

#include <string>

struct ssl_ctx_st;

namespace engine {

// The certificates HTTPS and wss:// trust: the system store plus an optional extra CA file.
// Loaded once per setting into one shared store, so a new connection does not read the
// system bundle again. Inside engine/net only; safe from any thread.
class TlsTrust {
public:
    // The extra CA file in use: set by SetExtraCaFile, else ServiceEndpoint::CaFile().
    static std::string ExtraCaFile();
    // Overrides the setting (tests, tools); an empty path returns to the setting.
    static void SetExtraCaFile(std::string path);

    // Makes the context verify against the shared store. False (and an error logged once per
    // file) when the extra CA file cannot be read or holds no certificate.
    static bool Apply(ssl_ctx_st* context);
};

}  // namespace engine
