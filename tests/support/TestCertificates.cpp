/*
 * Builds a small test PKI in a private temporary folder: a CA and five leaf certificates, each on
 * its own P-256 key, all written as PEM. The constructor does everything in order: the CA key, the
 * CA certificate, then each kind signed by the CA or by itself. It stops at the first failure and
 * leaves the OpenSSL error text in m_error. name maps each Kind to the file stem from which
 * certFile and keyFile build their paths.
 */
#include "TestCertificates.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <cstdio>
#include <memory>

namespace kx::test {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

// Validity dates are offsets in seconds from now, so one day is 86400.
constexpr long kDay = 24 * 3600;

QString lastError(const char* what)
{
    // Only the earliest queued error is used, and the constructor clears the queue first. With no
    // error queued, the result is "what: " with nothing after it.
    const unsigned long e = ERR_get_error();
    char text[256] = "";
    if (e)
        ERR_error_string_n(e, text, sizeof text);
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QLatin1String(text));
}

Key newKey()
{
    // An EC key on the P-256 curve, or null when generation fails.
    return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
}

bool addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The issuer is set as well as the subject, so keyid:always can find the issuer's key
    // identifier. For a self-signed certificate that is the certificate itself, which is why the
    // subject key identifier is added before the authority one.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    // The extension is freed either way, because X509_add_ext keeps its own copy.
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

struct Shape
{
    const char* commonName;
    const char* altNames; // nullptr for the CA
    long notBefore;       // seconds from now
    long notAfter;
};

// A certificate for `key` with the given names and dates, signed by
// `issuerKey` as `issuer` (the certificate itself when issuer is null).
Cert makeCert(const Shape& s, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey)
{
    Cert cert(X509_new(), X509_free);
    if (!cert)
        return cert;
    X509* x = cert.get();
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the random 16-byte serial below 2^127, so its DER encoding needs
    // no leading zero byte.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    const bool serialOk = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x));
    BN_free(bn);
    X509_NAME* name = X509_get_subject_name(x);
    // Version 2 is X.509 v3, counted from zero, and v3 is required for the extensions added below.
    const bool ok = serialOk && X509_set_version(x, 2) == 1 &&
                    X509_gmtime_adj(X509_getm_notBefore(x), s.notBefore) &&
                    X509_gmtime_adj(X509_getm_notAfter(x), s.notAfter) &&
                    X509_set_pubkey(x, key) == 1 &&
                    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                               reinterpret_cast<const unsigned char*>("KX tests"),
                                               -1, -1, 0) == 1 &&
                    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                               reinterpret_cast<const unsigned char*>(s.commonName),
                                               -1, -1, 0) == 1 &&
                    X509_set_issuer_name(x, X509_get_subject_name(issuer ? issuer : x)) == 1;
    X509* signer = issuer ? issuer : x;
    const bool extOk =
        ok && addExtension(x, signer, NID_subject_key_identifier, "hash") &&
        addExtension(x, signer, NID_authority_key_identifier, "keyid:always") &&
        (s.altNames ? addExtension(x, signer, NID_basic_constraints, "critical,CA:FALSE") &&
                          addExtension(x, signer, NID_key_usage, "critical,digitalSignature") &&
                          addExtension(x, signer, NID_ext_key_usage, "serverAuth") &&
                          addExtension(x, signer, NID_subject_alt_name, s.altNames)
                    : addExtension(x, signer, NID_basic_constraints, "critical,CA:TRUE") &&
                          addExtension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign"));
    // A self-signed certificate is signed with its own key. Any failed step leaves the result
    // null.
    if (!extOk || X509_sign(x, issuerKey ? issuerKey : key, EVP_sha256()) <= 0)
        cert.reset();
    return cert;
}

bool writePem(const QString& path, X509* cert, EVP_PKEY* key)
{
    const QByteArray file = path.toLocal8Bit();
    FILE* f = std::fopen(file.constData(), "w");
    if (!f)
        return false;
    if (key)
        ::fchmod(fileno(f), 0600);
    const bool ok = key ? PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1
                        : PEM_write_X509(f, cert) == 1;
    // The fclose result counts, because a buffered write can fail only when it is flushed.
    return std::fclose(f) == 0 && ok;
}

} // namespace

const char* TestCertificates::name(Kind kind)
{
    switch (kind) {
    case SignedByCa:
        return "signed";
    case SelfSigned:
        return "selfsigned";
    case Expired:
        return "expired";
    case OtherHost:
        return "otherhost";
    case NameOnly:
        return "nameonly";
    }
    // Reached only for a value outside the enum.
    return "unknown";
}

QString TestCertificates::caFile() const
{
    return m_dir.filePath(QStringLiteral("ca.pem"));
}

QString TestCertificates::certFile(Kind kind) const
{
    return m_dir.filePath(QLatin1String(name(kind)) + QStringLiteral(".pem"));
}

QString TestCertificates::keyFile(Kind kind) const
{
    return m_dir.filePath(QLatin1String(name(kind)) + QStringLiteral(".key"));
}

TestCertificates::TestCertificates()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder for the certificates");
        return;
    }
    ::chmod(m_dir.path().toLocal8Bit().constData(), 0700);
    ERR_clear_error();
    const Key caKey = newKey();
    if (!caKey) {
        m_error = lastError("CA key");
        return;
    }
    // Starting a day in the past means a clock that is off by less than a day still sees the CA as
    // valid, up to 30 days ahead.
    const Cert ca =
        makeCert({"KX test CA", nullptr, -kDay, 30 * kDay}, caKey.get(), nullptr, nullptr);
    if (!ca || !writePem(caFile(), ca.get(), nullptr)) {
        m_error = lastError("CA certificate");
        return;
    }
    const char* here = "DNS:localhost,IP:127.0.0.1";
    struct Made
    {
        Kind kind;
        Shape shape;
        bool selfSigned;
    };
    // Expired ended a day ago. OtherHost names only other.invalid, so it matches neither localhost
    // nor 127.0.0.1. NameOnly names localhost but has no IP entry, so it does not match a check by
    // the address 127.0.0.1.
    const Made made[] = {
        {SignedByCa, {"localhost", here, -kDay, 30 * kDay}, false},
        {SelfSigned, {"localhost", here, -kDay, 30 * kDay}, true},
        {Expired, {"localhost", here, -30 * kDay, -kDay}, false},
        {OtherHost, {"other.invalid", "DNS:other.invalid", -kDay, 30 * kDay}, false},
        {NameOnly, {"localhost", "DNS:localhost", -kDay, 30 * kDay}, false},
    };
    for (const Made& m : made) {
        const Key key = newKey();
        // A null issuer and issuer key make makeCert sign the certificate with its own key.
        const Cert cert = key ? makeCert(m.shape, key.get(), m.selfSigned ? nullptr : ca.get(),
                                         m.selfSigned ? nullptr : caKey.get())
                              : Cert(nullptr, X509_free);
        // The first failure stops the loop. Files written for earlier kinds stay in the folder.
        if (!cert || !writePem(certFile(m.kind), cert.get(), nullptr) ||
            !writePem(keyFile(m.kind), nullptr, key.get())) {
            m_error = lastError(name(m.kind));
            return;
        }
    }
}

} // namespace kx::test
