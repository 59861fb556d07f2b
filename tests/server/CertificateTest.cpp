/*
 * Tests Certificate::loadOrCreate, which writes a key and a certificate into a given folder or
 * reuses the ones already there. The created certificate is read back with OpenSSL to check the
 * key file's permissions, the CA flag, the loopback names and addresses it covers, and its
 * lifetime. A second call must reuse the files, a damaged key must make it start over, and a
 * folder it cannot write must give false with an error text.
 */
#include "server/Certificate.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <memory>
#include <sstream>

#include <sys/stat.h>

namespace {

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::unique_ptr<X509, decltype(&X509_free)> readCertificate(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "r");
    // cert is null when the file is missing or holds no PEM certificate; the ASSERT after the call
    // catches both.
    X509* cert = file ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
    if (file)
        std::fclose(file);
    return {cert, X509_free};
}

TEST(Certificate, CreatedOnceAsItsOwnCaForAllLoopbackNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.path().toStdString();

    Certificate first;
    std::string error;
    ASSERT_TRUE(first.loadOrCreate(path, error)) << error;

    struct stat keyStat{};
    ASSERT_EQ(stat(first.keyFile().c_str(), &keyStat), 0);
    // Only the owner may read or write the key.
    EXPECT_EQ(keyStat.st_mode & 0777, 0600u);

    auto cert = readCertificate(first.certFile());
    ASSERT_TRUE(cert);
    EXPECT_EQ(X509_check_ca(cert.get()), 1);
    EXPECT_EQ(X509_check_host(cert.get(), "localhost", 0, 0, nullptr), 1);
    EXPECT_EQ(X509_check_ip_asc(cert.get(), "127.0.0.1", 0), 1);
    EXPECT_EQ(X509_check_ip_asc(cert.get(), "::1", 0), 1);
    // Only loopback names are covered; an outside host name must not match.
    EXPECT_NE(X509_check_host(cert.get(), "example.org", 0, 0, nullptr), 1);

    // Valid for years, not days.
    int days = 0;
    int seconds = 0;
    // A null first time means now, so days counts from the present to notAfter.
    ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, nullptr, X509_get0_notAfter(cert.get())), 1);
    EXPECT_GT(days, 9 * 365);

    const std::string pem = readAll(first.certFile());
    Certificate second;
    ASSERT_TRUE(second.loadOrCreate(path, error)) << error;
    // A second object on the same folder loads the files instead of creating new ones, so the PEM
    // is identical.
    EXPECT_EQ(readAll(second.certFile()), pem);
}

TEST(Certificate, DamagedKeyIsReplaced)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.path().toStdString();
    Certificate certificate;
    std::string error;
    ASSERT_TRUE(certificate.loadOrCreate(path, error)) << error;
    const std::string pem = readAll(certificate.certFile());

    // Overwriting the key with junk forces a new pair, so both files must change.
    std::ofstream(certificate.keyFile(), std::ios::trunc) << "not a key\n";
    ASSERT_TRUE(certificate.loadOrCreate(path, error)) << error;
    EXPECT_NE(readAll(certificate.certFile()), pem);
    EXPECT_NE(readAll(certificate.keyFile()), "not a key\n");
}

TEST(Certificate, UnwritableFolderFails)
{
    Certificate certificate;
    std::string error;
    // No folder can be created under /proc.
    EXPECT_FALSE(certificate.loadOrCreate("/proc/kestrin-no-such-dir", error));
    EXPECT_FALSE(error.empty());
}

} // namespace
