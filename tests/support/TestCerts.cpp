/*
 * Builds a small certificate authority setup in a temporary folder with OpenSSL: two CAs and four
 * leaf certificates that differ in names, dates or signer. The constructor runs generate() once,
 * which makes the keys, has makeCert() build and sign each certificate, and writes them as PEM
 * files whose paths land in the members. The CA keys are never written and are freed when
 * generate() returns, so nothing more can be signed afterwards. A failure ends up in m_error, so a
 * test must check isValid() before it uses a path.
 */
#include "TestCerts.h"

#include <QDir>
#include <QFile>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace kvtest {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using Key = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

// P-256 keys: generated in microseconds, accepted by every TLS stack we talk to.
Key newKey() { return Key(EVP_EC_gen("P-256")); }

// The value is in OpenSSL's configuration syntax and is resolved against the context: "hash"
// digests the subject's public key, "keyid" copies the issuer's key identifier. The public key
// must therefore be set on the certificate before the first call.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stores a copy, so this one is still ours to free, whether or not the add
    // succeeded.
    X509_EXTENSION_free(ext);
    return ok;
}

// The day counts are relative to now. A braced initialiser that stops after the names gets a leaf
// certificate valid from yesterday until 30 days ahead.
struct Spec {
    const char* commonName;
    const char* subjectAltName; // nullptr for a CA
    bool isCa = false;
    long notBeforeDays = -1;
    long notAfterDays = 30;
};

// issuer/issuerKey null: self-signed with `key`.
Cert makeCert(const Spec& spec, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey)
{
    Cert cert(X509_new());
    if (!cert)
        return nullptr;
    X509* x = cert.get();
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(x, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7F; // a positive serial number
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(x), spec.notBeforeDays * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(x), spec.notAfterDays * 86400L);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Korvantide tests"), -1,
        -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(spec.commonName), -1,
        -1, 0);
    // A self-signed certificate names itself as issuer, so its subject must be complete by now.
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    X509_set_pubkey(x, key);

    X509* signer = issuer ? issuer : x;
    bool ok = addExtension(x, signer, NID_subject_key_identifier, "hash");
    if (spec.isCa) {
        ok = ok && addExtension(x, signer, NID_basic_constraints, "critical,CA:TRUE");
        ok = ok && addExtension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && addExtension(x, signer, NID_basic_constraints, "critical,CA:FALSE");
        ok = ok && addExtension(x, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        ok = ok && addExtension(x, signer, NID_ext_key_usage, "serverAuth");
        ok = ok && addExtension(x, signer, NID_subject_alt_name, spec.subjectAltName);
    }
    // Copied from the issuer's subject key identifier, which every certificate made here carries;
    // "always" turns a missing one into an error.
    if (issuer)
        ok = ok && addExtension(x, signer, NID_authority_key_identifier, "keyid:always");
    // Signing comes last because the signature covers everything set above. X509_sign returns the
    // signature's size, so zero is a failure too.
    if (!ok || X509_sign(x, issuerKey ? issuerKey : key, EVP_sha256()) <= 0)
        return nullptr;
    return cert;
}

bool writeCert(const QString& path, X509* cert)
{
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!f)
        return false;
    const bool ok = PEM_write_X509(f, cert) == 1;
    // fclose stands first so that the file is closed even after a failed write, and a failed final
    // flush counts as an error.
    return std::fclose(f) == 0 && ok;
}

bool writeKey(const QString& path, EVP_PKEY* key)
{
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!f)
        return false;
    const bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return std::fclose(f) == 0 && ok;
}

const char* const kRightNames = "IP:127.0.0.1,IP:::1,DNS:localhost";

} // namespace

TestCerts::TestCerts()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("cannot create a temporary folder: ") + m_dir.errorString();
        return;
    }
    if (!generate() && m_error.isEmpty())
        m_error = QStringLiteral("certificate generation failed");
}

bool TestCerts::generate()
{
    const QDir dir(m_dir.path());
    auto leaf = [&](const QString& base, const Spec& spec, X509* issuer, EVP_PKEY* issuerKey, CertFiles& out) {
        Key key = newKey();
        if (!key)
            return false;
        Cert cert = makeCert(spec, key.get(), issuer, issuerKey);
        // The paths are stored before the outcome is known, so a filled path alone does not prove
        // that the file exists.
        out.cert = dir.filePath(base + QStringLiteral(".crt"));
        out.key = dir.filePath(base + QStringLiteral(".key"));
        return cert && writeCert(out.cert, cert.get()) && writeKey(out.key, key.get());
    };

    Key caKey = newKey();
    Key otherCaKey = newKey();
    if (!caKey || !otherCaKey)
        return false;
    Spec caSpec { "Korvantide test CA", nullptr, true, -1, 365 };
    Cert ca = makeCert(caSpec, caKey.get(), nullptr, nullptr);
    Spec otherSpec { "Korvantide unrelated CA", nullptr, true, -1, 365 };
    Cert otherCa = makeCert(otherSpec, otherCaKey.get(), nullptr, nullptr);
    m_caFile = dir.filePath(QStringLiteral("ca.crt"));
    m_otherCaFile = dir.filePath(QStringLiteral("other-ca.crt"));
    if (!ca || !otherCa || !writeCert(m_caFile, ca.get()) || !writeCert(m_otherCaFile, otherCa.get()))
        return false;

    return leaf(QStringLiteral("server"), Spec { "127.0.0.1", kRightNames }, ca.get(), caKey.get(), m_server)
        && leaf(QStringLiteral("expired"), Spec { "127.0.0.1", kRightNames, false, -60, -1 }, ca.get(), caKey.get(),
            m_expired)
        && leaf(QStringLiteral("wrong-host"), Spec { "wrong-host.invalid", "DNS:wrong-host.invalid" }, ca.get(),
            caKey.get(), m_wrongHost)
        && leaf(QStringLiteral("self-signed"), Spec { "127.0.0.1", kRightNames }, nullptr, nullptr, m_selfSigned);
}

} // namespace kvtest
