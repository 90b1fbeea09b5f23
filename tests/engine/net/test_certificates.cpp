/*
 * Makes the certificates for the TLS test servers in memory with OpenSSL, so no key or certificate
 * has to be stored with the tests. Make builds two self-signed CAs and signs the server
 * certificates with them. It keeps the results as PEM text and writes the first CA to a temporary
 * file that a client can be told to trust. The work is done on the first call to Certificates and
 * shared from then on.
 */
#include "tests/engine/net/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace engine::test {
namespace {

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// The caller owns the key and must free it.
EVP_PKEY* NewKey() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    Check(key != nullptr, "key");
    return key;
}

void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The context gives OpenSSL both certificates, because some values are worked out from them:
    // "hash" is computed from the subject's public key.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    Check(extension != nullptr, "extension");
    X509_add_ext(certificate, extension, -1);
    // X509_add_ext stores a copy, so this one still has to be freed.
    X509_EXTENSION_free(extension);
}

// issuer == nullptr: self-signed.
X509* MakeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool ca,
                      const char* altNames, long serial) {
    X509* certificate = X509_new();
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    // Valid from an hour ago until seven days from now, which leaves room for small clock
    // differences.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 7 * 24 * 3600);
    // Has to come before the extensions, since the key identifier is computed from this key.
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    // A self-signed certificate is its own issuer, so its subject name must be filled in before it
    // is copied as the issuer name.
    X509* signer = issuer ? issuer : certificate;
    X509_set_issuer_name(certificate, X509_get_subject_name(signer));
    if (ca) {
        AddExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        AddExtension(certificate, signer, NID_subject_key_identifier, "hash");
    } else {
        AddExtension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(certificate, signer, NID_key_usage, "critical,digitalSignature");
        AddExtension(certificate, signer, NID_ext_key_usage, "serverAuth");
        // A server certificate needs altNames; null is passed just for the CAs, which never get
        // here.
        AddExtension(certificate, signer, NID_subject_alt_name, altNames);
    }
    // Signing comes last because the signature covers all fields above; a later change would make
    // it invalid.
    Check(X509_sign(certificate, issuerKey ? issuerKey : key, EVP_sha256()) > 0, "sign");
    return certificate;
}

std::string Pem(X509* certificate) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    // The data still belongs to the BIO, so it is copied before the BIO is freed.
    std::string out(data, static_cast<size_t>(size));
    BIO_free(bio);
    return out;
}

std::string Pem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    // No cipher and no password: the key is written unencrypted and the server can load it without
    // asking.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<size_t>(size));
    BIO_free(bio);
    return out;
}

TestCertificate Leaf(const char* altNames, X509* ca, EVP_PKEY* caKey, long serial) {
    EVP_PKEY* key = NewKey();
    X509* certificate = MakeCertificate(key, "kagiro test server", ca, caKey, false, altNames, serial);
    TestCertificate out{Pem(certificate), Pem(key)};
    X509_free(certificate);
    EVP_PKEY_free(key);
    return out;
}

TestCertificates Make() {
    TestCertificates out;
    EVP_PKEY* caKey = NewKey();
    X509* ca = MakeCertificate(caKey, "kagiro test CA", nullptr, nullptr, true, nullptr, 1);
    out.caPem = Pem(ca);
    out.localhost = Leaf("DNS:localhost,IP:127.0.0.1", ca, caKey, 2);
    out.wrongHost = Leaf("DNS:wrong.example", ca, caKey, 3);

    EVP_PKEY* otherKey = NewKey();
    X509* other = MakeCertificate(otherKey, "kagiro untrusted CA", nullptr, nullptr, true, nullptr, 4);
    // Names the same hosts as the good certificate, so the issuer is the one reason to refuse it.
    out.untrusted = Leaf("DNS:localhost,IP:127.0.0.1", other, otherKey, 5);

    // The process id keeps test processes that run at the same time from sharing a file.
    out.caFile = std::filesystem::temp_directory_path() /
                 ("kagiro-net-test-ca-" + std::to_string(::getpid()) + ".pem");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // anyone reads it.
    std::ofstream(out.caFile, std::ios::binary) << out.caPem;

    X509_free(other);
    EVP_PKEY_free(otherKey);
    X509_free(ca);
    EVP_PKEY_free(caKey);
    return out;
}

struct Holder {
    TestCertificates certificates = Make();
    ~Holder() {
        std::error_code ignored;
        // The error_code form does not throw, which matters inside a destructor.
        std::filesystem::remove(certificates.caFile, ignored);
    }
};

}  // namespace

const TestCertificates& Certificates() {
    static Holder holder;
    return holder.certificates;
}

}  // namespace engine::test
