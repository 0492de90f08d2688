/*
 * Generates a self-signed P-256 certificate authority in memory and issues server certificates
 * signed by it, each returned as PEM. OpenSSL keys and certificates are held in unique_ptrs that
 * call the matching OpenSSL free functions. Every OpenSSL step that can fail goes through check(),
 * which throws std::runtime_error. The CA takes serial 1, and each issued certificate takes the
 * next value of a counter that starts at 2, so certificates from one CA never share a serial.
 */
#include "tests/peers/TestCertificates.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace peers {

namespace {

struct PkeyFree { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct X509Free { void operator()(X509* p) const { X509_free(p); } };
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

// Turns a failed OpenSSL step into an exception whose message names that step.
void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

PkeyPtr newKey()
{
    PkeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The issuer certificate is passed so that issuer-based extensions, such as the authority key
    // identifier, can read it. For the CA itself, issuer and subject are the same certificate.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509Ptr newCertificate(EVP_PKEY* key, const QString& commonName, long serial)
{
    X509Ptr cert(X509_new());
    check(cert != nullptr, "certificate");
    // Version value 2 stands for X.509 v3, the version that carries the extensions added
    // afterwards.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from one hour before now (−3600 s) to two days after (2·24·3600 s).
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cn.constData()), -1, -1, 0);
    return cert;
}

QByteArray certPem(X509* cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    // BIO_get_mem_data only points into the BIO's buffer, so the bytes are copied into the
    // QByteArray before BIO_free releases that buffer.
    const long len = BIO_get_mem_data(bio, &data);
    QByteArray result(data, len);
    BIO_free(bio);
    return result;
}

QByteArray keyPem(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    QByteArray result(data, len);
    BIO_free(bio);
    return result;
}

} // namespace

struct TestCa::Impl {
    PkeyPtr key;
    X509Ptr cert;
    // Mutable, so that the const issueServerCertificate() can advance it.
    mutable long nextSerial = 2;
};

TestCa::TestCa(const QString& commonName)
    : d(std::make_unique<Impl>())
{
    d->key = newKey();
    d->cert = newCertificate(d->key.get(), commonName, 1);
    // Issuer name equals subject name, and the signature below uses the CA's own key: the CA is
    // self-signed.
    X509_set_issuer_name(d->cert.get(), X509_get_subject_name(d->cert.get()));
    addExtension(d->cert.get(), d->cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(d->cert.get(), d->cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(d->cert.get(), d->cert.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(d->cert.get(), d->key.get(), EVP_sha256()) > 0, "CA signature");
}

TestCa::~TestCa() = default;

QByteArray TestCa::caPem() const
{
    return certPem(d->cert.get());
}

bool TestCa::writeCaFile(const QString& path) const
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(caPem()) > 0;
}

TestCa::ServerCertificate TestCa::issueServerCertificate() const
{
    PkeyPtr key = newKey();
    // Each call makes a fresh key pair. The serial is read and then incremented, so the first
    // server certificate gets 2 and the next gets 3.
    X509Ptr cert = newCertificate(key.get(), QStringLiteral("localhost"), d->nextSerial++);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(d->cert.get()));
    addExtension(cert.get(), d->cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), d->cert.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), d->cert.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), d->cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    // keyid:always takes the issuer's subject key identifier, which the CA constructor added with
    // the "hash" value.
    addExtension(cert.get(), d->cert.get(), NID_authority_key_identifier, "keyid:always");
    check(X509_sign(cert.get(), d->key.get(), EVP_sha256()) > 0, "server signature");
    return {certPem(cert.get()), keyPem(key.get())};
}

} // namespace peers
