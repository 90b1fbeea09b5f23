#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "server/service_records.h"

namespace KagiroRacing::Service {

// Password hashing, session tokens and ids, on OpenSSL. Safe from any thread.
class ServiceCrypto {
public:
    static constexpr int DefaultIterations = 100000;
    static constexpr std::size_t SaltBytes = 16;
    static constexpr std::size_t HashBytes = 32;
    static constexpr std::size_t TokenBytes = 32;

    // A fresh salt and the PBKDF2-HMAC-SHA256 of the password under it.
    static PasswordRecord HashPassword(std::string_view password, int iterations = DefaultIterations);
    // Compares in constant time; false for a damaged record.
    static bool VerifyPassword(std::string_view password, const PasswordRecord& record);

    // 64 hex digits of random bytes.
    static std::string NewToken();
    // The SHA-256 of a token in hex: what the state keeps instead of the token.
    static std::string TokenDigest(std::string_view token);
    // A random version-4 GUID, 36 lower-case characters with hyphens.
    static std::string NewGuid();

    static std::string Hex(const unsigned char* bytes, std::size_t count);
    static std::optional<std::string> FromHex(std::string_view hex);
};

}  // namespace KagiroRacing::Service
