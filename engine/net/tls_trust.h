#pragma once

#include <string>

struct ssl_ctx_st;

namespace engine {

// The certificates HTTPS and wss:// trust beyond the system store (inside engine/net only).
class TlsTrust {
public:
    // The extra CA file in use: set by SetExtraCaFile, else ServiceEndpoint::CaFile().
    static std::string ExtraCaFile();
    // Overrides the setting (tests, tools); an empty path returns to the setting.
    static void SetExtraCaFile(std::string path);

    // Adds every certificate of the extra CA file to the context's store. True when there is
    // no extra file or it was read; false (and an error logged) when it cannot be read.
    static bool AddExtraCertificates(ssl_ctx_st* context);
};

}  // namespace engine
