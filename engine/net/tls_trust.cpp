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

std::mutex& OverrideMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& Override() {
    static std::string path;
    return path;
}

}  // namespace

std::string TlsTrust::ExtraCaFile() {
    {
        std::lock_guard lock(OverrideMutex());
        if (!Override().empty()) return Override();
    }
    return ServiceEndpoint::CaFile();
}

void TlsTrust::SetExtraCaFile(std::string path) {
    std::lock_guard lock(OverrideMutex());
    Override() = std::move(path);
}

bool TlsTrust::AddExtraCertificates(ssl_ctx_st* context) {
    std::string path = ExtraCaFile();
    if (path.empty()) return true;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        Log::Error("Cannot read the CA file " + path);
        return false;
    }
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    int added = 0;
    while (X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store, certificate) == 1) ++added;
        X509_free(certificate);
    }
    std::fclose(file);
    ERR_clear_error();
    if (added == 0) {
        Log::Error("No certificate in the CA file " + path);
        return false;
    }
    return true;
}

}  // namespace engine
