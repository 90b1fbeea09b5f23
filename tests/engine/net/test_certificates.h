#pragma once

#include <filesystem>
#include <string>

namespace engine::test {

struct TestCertificate {
    std::string certificatePem;
    std::string keyPem;
};

// Certificates made at test time: one test CA, and server certificates for 127.0.0.1.
struct TestCertificates {
    std::string caPem;
    std::filesystem::path caFile;  // caPem written to a temporary file
    TestCertificate localhost;     // signed by the CA, names localhost and 127.0.0.1
    TestCertificate wrongHost;     // signed by the CA, names only wrong.example
    TestCertificate untrusted;     // names 127.0.0.1, signed by a CA nobody trusts
};

// Made once per process.
const TestCertificates& Certificates();

}  // namespace engine::test
