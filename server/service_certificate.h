#pragma once

#include <string>

namespace KagiroRacing::Service {

// A certificate and its private key, both PEM.
struct ServiceCertificate {
    std::string certificatePem;
    std::string keyPem;

    // A fresh self-signed certificate for 127.0.0.1 and localhost (EC P-256, valid from an hour
    // ago for `days` days). Throws std::runtime_error when OpenSSL fails.
    static ServiceCertificate MakeSelfSigned(int days = 30);
};

}  // namespace KagiroRacing::Service
