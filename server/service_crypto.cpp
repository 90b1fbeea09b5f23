/*
 * Hashes and checks passwords and makes tokens, their digests and GUIDs, all as text. Random bytes
 * come from OpenSSL, and binary values pass through Hex on the way out and FromHex on the way back
 * in. The functions keep no shared state. Random or hashing failures throw when something new is
 * made, while checking a password answers false.
 */
#include "server/service_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>
#include <vector>

namespace KagiroRacing::Service {
namespace {

void RandomBytes(unsigned char* out, std::size_t count) {
    if (RAND_bytes(out, static_cast<int>(count)) != 1) throw std::runtime_error("RAND_bytes failed");
}

// Writes HashBytes bytes, so `out` must have room for 32. The salt is raw bytes here, not hex.
bool Derive(std::string_view password, const std::string& salt, int iterations, unsigned char* out) {
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                             reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                             iterations, EVP_sha256(), static_cast<int>(ServiceCrypto::HashBytes), out) == 1;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string ServiceCrypto::Hex(const unsigned char* bytes, std::size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

// Takes both letter cases. Odd lengths and other characters give nullopt, while empty input gives
// an empty string.
std::optional<std::string> ServiceCrypto::FromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int high = HexValue(hex[i]);
        int low = HexValue(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // "7f" gives 7 * 16 + 15 = 127.
        out.push_back(static_cast<char>(high * 16 + low));
    }
    return out;
}

PasswordRecord ServiceCrypto::HashPassword(std::string_view password, int iterations) {
    unsigned char salt[SaltBytes];
    RandomBytes(salt, sizeof salt);
    unsigned char hash[HashBytes];
    const std::string saltText(reinterpret_cast<const char*>(salt), sizeof salt);
    if (!Derive(password, saltText, iterations, hash)) throw std::runtime_error("PBKDF2 failed");
    // The iteration count is stored with the hash, so a record still verifies after the default
    // has changed.
    PasswordRecord record{Hex(salt, sizeof salt), Hex(hash, sizeof hash), iterations};
    // A plain memset before the return could be optimized away; this call is not.
    OPENSSL_cleanse(hash, sizeof hash);
    return record;
}

bool ServiceCrypto::VerifyPassword(std::string_view password, const PasswordRecord& record) {
    std::optional<std::string> salt = FromHex(record.salt);
    std::optional<std::string> expected = FromHex(record.hash);
    // The length must be checked first, because the comparison below reads HashBytes bytes from
    // the stored hash.
    if (!salt || !expected || expected->size() != HashBytes || record.iterations < 1) return false;
    unsigned char hash[HashBytes];
    if (!Derive(password, *salt, record.iterations, hash)) return false;
    bool same = CRYPTO_memcmp(hash, expected->data(), HashBytes) == 0;
    OPENSSL_cleanse(hash, sizeof hash);
    return same;
}

std::string ServiceCrypto::NewToken() {
    unsigned char bytes[TokenBytes];
    RandomBytes(bytes, sizeof bytes);
    std::string token = Hex(bytes, sizeof bytes);
    OPENSSL_cleanse(bytes, sizeof bytes);
    return token;
}

std::string ServiceCrypto::TokenDigest(std::string_view token) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    // Hashes the token's text as given, not the bytes its hex stands for. Without a salt the same
    // token gives the same digest, so it can be found by digest.
    SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest);
    return Hex(digest, sizeof digest);
}

std::string ServiceCrypto::NewGuid() {
    unsigned char bytes[16];
    RandomBytes(bytes, sizeof bytes);
    // Puts the version 4 into the high half of the byte: 0xab becomes 0x4b.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    // Sets the top two bits to 10, the standard variant: 0xff becomes 0xbf, so the fourth group
    // starts with 8, 9, a or b.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    std::string hex = Hex(bytes, sizeof bytes);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

}  // namespace KagiroRacing::Service
