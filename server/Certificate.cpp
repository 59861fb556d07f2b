/*
 * Keeps the server's TLS certificate and key as PEM files. loadOrCreate holds a file lock on the
 * state folder while it checks any existing pair with checkPair, which requires the files to be
 * readable, to match, and to stay valid a day longer. Only when that check fails does it generate
 * a P-256 key and a self-signed certificate through makeCertificate. It then writes the key and
 * the certificate, each through writePem's temporary file and rename. useFiles instead checks a
 * given pair against the current time, and records its paths only if that check passes.
 */
#include "server/Certificate.h"

#include "support/FileLockCore.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Counted in days by X509_time_adj_ex, so a new certificate lasts about ten years.
constexpr long kValidDays = 3650;
// A certificate that expires sooner than this is replaced at start.
constexpr long kRenewBeforeSeconds = 24L * 3600;
// Generous: another server may be making the key right now.
constexpr std::chrono::seconds kLockTimeout{30};

// One deleter with an overload per OpenSSL type, so each Owned<T> frees its object with the
// matching free function.
struct Deleter
{
    void operator()(X509* p) const { X509_free(p); }
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
    void operator()(ASN1_INTEGER* p) const { ASN1_INTEGER_free(p); }
    void operator()(BIGNUM* p) const { BN_free(p); }
};
template <class T> using Owned = std::unique_ptr<T, Deleter>;

// Whether the files hold a certificate and its key (PEM), the certificate
// still valid after mustOutlive; error tells why not.
bool checkPair(const std::string& certFile, const std::string& keyFile, std::time_t mustOutlive, std::string& error)
{
    Owned<BIO> certBio(BIO_new_file(certFile.c_str(), "r"));
    Owned<BIO> keyBio(BIO_new_file(keyFile.c_str(), "r"));
    // If both opens fail, the message names the certificate file; it names the key file only when
    // the certificate opened.
    if (!certBio || !keyBio) {
        error = "cannot read " + (certBio ? keyFile : certFile) + ": " + std::strerror(errno);
        return false;
    }
    Owned<X509> cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    // Read with no passphrase callback, so an encrypted key yields null and is reported as
    // unusable.
    Owned<EVP_PKEY> key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    if (!cert) {
        error = certFile + " holds no PEM certificate";
        return false;
    }
    if (!key) {
        error = keyFile + " holds no PEM private key (or one with a passphrase)";
        return false;
    }
    if (X509_check_private_key(cert.get(), key.get()) != 1) {
        error = keyFile + " is not the key of " + certFile;
        return false;
    }
    // X509_cmp_time gives 0 or less when notAfter is at or before mustOutlive, and 0 on error too.
    // From loadOrCreate, mustOutlive is now plus 86400, so a certificate ending in 12 hours counts
    // as expired and gets replaced.
    if (X509_cmp_time(X509_get0_notAfter(cert.get()), &mustOutlive) <= 0) {
        error = certFile + " has expired";
        return false;
    }
    return true;
}

[[nodiscard]] bool addExtension(X509* cert, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is passed as both issuer and subject, since it signs itself.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    Owned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

Owned<X509> makeCertificate(EVP_PKEY* key)
{
    Owned<X509> cert(X509_new());
    if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1)
        return nullptr;

    unsigned char serialBytes[16];
    if (RAND_bytes(serialBytes, sizeof serialBytes) != 1)
        return nullptr;
    serialBytes[0] &= 0x7f; // serial numbers must be positive
    Owned<BIGNUM> serialNumber(BN_bin2bn(serialBytes, sizeof serialBytes, nullptr));
    Owned<ASN1_INTEGER> serial(serialNumber ? BN_to_ASN1_INTEGER(serialNumber.get(), nullptr) : nullptr);
    if (!serial || X509_set_serialNumber(cert.get(), serial.get()) != 1)
        return nullptr;

    // Backdated an hour so that a slightly slow clock elsewhere still accepts it.
    if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600)
        || !X509_time_adj_ex(X509_getm_notAfter(cert.get()), kValidDays, 0, nullptr))
        return nullptr;

    X509_NAME* name = X509_get_subject_name(cert.get());
    const auto addName = [name](const char* field, const char* value) {
        return X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC, reinterpret_cast<const unsigned char*>(value),
                                          -1, -1, 0)
            == 1;
    };
    if (!addName("O", "Kestrin local service") || !addName("CN", "localhost")
        || X509_set_issuer_name(cert.get(), name) != 1 || X509_set_pubkey(cert.get(), key) != 1)
        return nullptr;

    // The subject key identifier must come before the authority key identifier. With keyid:always,
    // the latter is copied from the issuer, which here is this same certificate.
    if (!addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE")
        || !addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign")
        || !addExtension(cert.get(), NID_ext_key_usage, "serverAuth")
        || !addExtension(cert.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1")
        || !addExtension(cert.get(), NID_subject_key_identifier, "hash")
        || !addExtension(cert.get(), NID_authority_key_identifier, "keyid:always"))
        return nullptr;

    // X509_sign returns the signature length, and 0 on failure.
    if (X509_sign(cert.get(), key, EVP_sha256()) == 0)
        return nullptr;
    return cert;
}

// Writes through a temporary file and a rename, so a reader never sees half a file.
[[nodiscard]] bool writePem(const std::string& path, mode_t mode, const std::function<bool(BIO*)>& write)
{
    const std::string temp = path + ".new";
    // Removes a leftover from an interrupted earlier write, so the O_EXCL create below can
    // succeed.
    unlink(temp.c_str());
    // The file is created fresh with the given mode (minus the umask), so the key is 0600 from the
    // start.
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    FILE* file = fdopen(fd, "w");
    if (!file) {
        close(fd);
        return false;
    }
    // With BIO_CLOSE the BIO owns the FILE, so from here on fd is never closed directly.
    Owned<BIO> bio(BIO_new_fp(file, BIO_CLOSE));
    if (!bio) {
        fclose(file);
        return false;
    }
    // Flushed before fsync so the data has reached fd, and synced before the rename so the new
    // name never points at unwritten contents.
    bool ok = write(bio.get()) && BIO_flush(bio.get()) == 1;
    ok = ok && fsync(fd) == 0;
    // Closes the file before the rename.
    bio.reset();
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

} // namespace

bool Certificate::loadOrCreate(const std::string& dir, std::string& error)
{
    m_certFile = dir + "/kestrin-server.crt";
    m_keyFile = dir + "/kestrin-server.key";

    // Servers started together on one state folder must not each write a pair.
    FileLockCore lock;
    std::string cause;
    // Waits up to kLockTimeout; the lock object lives until this function returns.
    if (!lock.lock(dir + "/certificate.lock", kLockTimeout, &cause)) {
        error = "cannot lock the certificate: " + cause;
        return false;
    }
    std::string unusable;
    if (checkPair(m_certFile, m_keyFile, std::time(nullptr) + kRenewBeforeSeconds, unusable))
        return true;

    Owned<EVP_PKEY> key(EVP_EC_gen("P-256"));
    if (!key) {
        error = "cannot generate a key";
        return false;
    }
    Owned<X509> cert = makeCertificate(key.get());
    if (!cert) {
        error = "cannot create the certificate";
        return false;
    }
    // The key goes first. If only the certificate write fails, the next start sees a mismatched
    // pair and makes a new one.
    const bool written =
        writePem(m_keyFile, 0600,
                 [&](BIO* bio) {
                     return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
                 })
        && writePem(m_certFile, 0644, [&](BIO* bio) { return PEM_write_bio_X509(bio, cert.get()) == 1; });
    if (!written) {
        error = "cannot write the certificate to " + dir;
        return false;
    }
    return true;
}

bool Certificate::useFiles(const std::string& certFile, const std::string& keyFile, std::string& error)
{
    // Checked against now, not a day ahead. On failure the earlier paths stay as they were.
    if (!checkPair(certFile, keyFile, std::time(nullptr), error))
        return false;
    m_certFile = certFile;
    m_keyFile = keyFile;
    return true;
}
