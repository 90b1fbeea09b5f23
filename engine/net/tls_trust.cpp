/*
 * Builds one OpenSSL certificate store and shares it among TLS contexts, rebuilding it when the
 * extra CA file's path differs from the one it was built for. TrustState keeps the store, that
 * path and the override under one mutex. A failed build is remembered as built with a null store,
 * so Apply returns false without reading the file again until the path changes.
 */
#include "engine/net/tls_trust.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <mutex>

#include "engine/core/log.h"
#include "engine/net/service_endpoint.h"

namespace engine {
namespace {

struct TrustState {
    std::mutex mutex;
    std::string overridePath;
    // The store built for `storePath`; null with `storeFailed` when that file was unusable.
    std::string storePath;
    X509_STORE* store = nullptr;
    bool built = false;

    ~TrustState() { X509_STORE_free(store); }
};

TrustState& S() {
    static TrustState state;
    return state;
}

// System CAs plus every certificate in `extraFile`; null when the extra file is unusable.
X509_STORE* BuildStore(const std::string& extraFile) {
    X509_STORE* store = X509_STORE_new();
    if (!store) return nullptr;
    if (X509_STORE_set_default_paths(store) != 1)
        Log::Warning("TLS: the system CA store could not be loaded");
    if (!extraFile.empty()) {
        FILE* file = std::fopen(extraFile.c_str(), "rb");
        int added = 0;
        if (file) {
            // Each call reads the next certificate of a bundle; the loop ends at the end of the
            // file or at the first block that cannot be read.
            while (X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr)) {
                if (X509_STORE_add_cert(store, certificate) == 1) ++added;
                // The store holds its own reference, so ours is released whether or not the add
                // worked.
                X509_free(certificate);
            }
            std::fclose(file);
        }
        // An unusable extra file fails the whole store instead of falling back to the system CAs
        // alone.
        if (added == 0) {
            Log::Error("TLS: no certificate could be read from the CA file " + extraFile);
            X509_STORE_free(store);
            store = nullptr;
        }
    }
    // Reading to the end of the file leaves an error in OpenSSL's per-thread queue, where a later
    // TLS call could mistake it for its own.
    ERR_clear_error();
    return store;
}

}  // namespace

std::string TlsTrust::ExtraCaFile() {
    {
        // The lock ends with this block, so ServiceEndpoint is asked without it.
        TrustState& s = S();
        std::lock_guard lock(s.mutex);
        if (!s.overridePath.empty()) return s.overridePath;
    }
    return ServiceEndpoint::CaFile();
}

void TlsTrust::SetExtraCaFile(std::string path) {
    TrustState& s = S();
    std::lock_guard lock(s.mutex);
    s.overridePath = std::move(path);
}

bool TlsTrust::Apply(ssl_ctx_st* context) {
    // Asked before locking, because ExtraCaFile takes the same non-recursive mutex.
    std::string path = ExtraCaFile();
    TrustState& s = S();
    std::lock_guard lock(s.mutex);
    if (!s.built || s.storePath != path) {
        // Contexts set up earlier hold their own reference through set1, so the old store lives on
        // for them.
        X509_STORE_free(s.store);
        s.store = BuildStore(path);
        s.storePath = path;
        s.built = true;
    }
    if (!s.store) return false;
    SSL_CTX_set1_cert_store(context, s.store);
    return true;
}

}  // namespace engine
