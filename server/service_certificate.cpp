/*
 * Makes a self-signed certificate with OpenSSL and returns it and its key as PEM text. The fields
 * are filled in first, then the extensions that depend on them, and the signature comes last
 * because it covers everything before it. A failed step caught by Check throws, and the unique_ptr
 * deleters then free the OpenSSL objects made so far.
 */
#include "server/service_certificate.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace KagiroRacing::Service {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// Empties the thread's OpenSSL error queue before throwing, so that later OpenSSL calls on this
// thread do not find stale errors.
void Check(bool ok, const char* what) {
    if (ok) return;
    ERR_clear_error();
    throw std::runtime_error(std::string("certificate: ") + what + " failed");
}

void AddExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is both issuer and subject. The "hash" key identifier is computed from the
    // subject's public key, so that must be set beforehand.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    Check(extension != nullptr, "extension");
    // X509_add_ext stores a copy, so the extension is freed whether or not adding succeeded.
    int added = X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
    Check(added == 1, "adding an extension");
}

std::string Drain(BIO* bio) {
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, so the text is copied out while the BIO lives.
    long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

ServiceCertificate ServiceCertificate::MakeSelfSigned(int days) {
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    Check(key != nullptr, "key generation");
    std::unique_ptr<X509, CertificateFree> certificate(X509_new());
    Check(certificate != nullptr, "X509_new");
    X509* cert = certificate.get();
    // Versions count from zero: 2 means X.509 v3, which extensions require.
    Check(X509_set_version(cert, 2) == 1, "version");

    unsigned char serial[16];
    Check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // Clears the top bit so the serial is a positive number within 16 bytes: a first byte of 0xff
    // becomes 0x7f.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    Check(number != nullptr, "serial");
    ASN1_INTEGER* asn1 = BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert));
    BN_free(number);
    Check(asn1 != nullptr, "serial");

    // Starting an hour back lets a client whose clock runs slightly behind accept the new
    // certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), static_cast<long>(days) * 24 * 3600);
    Check(X509_set_pubkey(cert, key.get()) == 1, "public key");
    // Points into the certificate, so the entry added here changes its subject directly. The same
    // name then becomes the issuer.
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                               -1, 0);
    Check(X509_set_issuer_name(cert, name) == 1, "issuer");
    // Its own trust anchor: the client trusts this one certificate through its CA file.
    AddExtension(cert, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    AddExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
    AddExtension(cert, NID_ext_key_usage, "serverAuth");
    AddExtension(cert, NID_subject_key_identifier, "hash");
    // TLS clients match the host against these names, so an address missing here fails
    // verification.
    AddExtension(cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    // Returns the signature's length, hence the test for more than 0.
    Check(X509_sign(cert, key.get(), EVP_sha256()) > 0, "signing");

    ServiceCertificate out;
    std::unique_ptr<BIO, BioFree> certificateBio(BIO_new(BIO_s_mem()));
    Check(certificateBio && PEM_write_bio_X509(certificateBio.get(), cert) == 1, "writing the certificate");
    out.certificatePem = Drain(certificateBio.get());
    std::unique_ptr<BIO, BioFree> keyBio(BIO_new(BIO_s_mem()));
    Check(keyBio && PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "writing the key");
    out.keyPem = Drain(keyBio.get());
    return out;
}

}  // namespace KagiroRacing::Service
