#include "support/PassphraseCipher.h"

#include <QIODevice>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

const QString kNotInitialized = QStringLiteral("Cipher not initialized");
const QString kAesFailure = QStringLiteral("AES operation failed");
const QString kDigestFailure = QStringLiteral("Unable to allocate sufficient memory for hash digest");
const QString kStreamReadFailure = QStringLiteral("Cipher input could not be read");
const QString kStreamWriteFailure = QStringLiteral("Cipher output could not be written");

// A device without buffered data (a pipe, a socket) gets this long to deliver more.
constexpr int kReadWaitMs = 30000;

constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Fills memory with a value in a way the optimiser may not drop as a dead store.
void wipe(void* data, size_t size, std::uint8_t value)
{
    auto* p = static_cast<volatile std::uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
        p[i] = value;
}

// OpenSSL's reason for the last failure of this thread, as the detail of `message`.
Error openSslError(const QString& message)
{
    QString cause;
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        cause = QString::fromLatin1(text);
    }
    return Error{message, cause};
}

QByteArray utf16le(QStringView text)
{
    QByteArray bytes;
    bytes.resize(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        bytes[2 * i] = char(u & 0xFF);
        bytes[2 * i + 1] = char(u >> 8);
    }
    return bytes;
}

QString fromUtf16le(const QByteArray& bytes)
{
    QString text(bytes.size() / 2, Qt::Uninitialized);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t(p[2 * i] | p[2 * i + 1] << 8));
    return text;
}

int base64Value(QChar ch)
{
    if (ch.unicode() > 0x7F)
        return -1;
    const auto pos = kBase64Alphabet.find(char(ch.unicode()));
    return pos == std::string_view::npos ? -1 : int(pos);
}

// The stored values were written by a Base64 routine that reads groups of four and stops
// a group at its padding. Characters after the last complete group are ignored. Characters
// outside the alphabet and "=" are skipped before grouping (they never occur in stored
// values), and a group that begins with padding yields nothing.
QByteArray decodeBase64Leniently(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size() / 4 * 3);
    QChar group[4];
    int filled = 0;
    for (const QChar ch : text) {
        if (ch != u'=' && base64Value(ch) < 0)
            continue;
        group[filled++] = ch;
        if (filled < 4)
            continue;
        filled = 0;
        if (group[0] == u'=' || group[1] == u'=')
            continue;
        const int v0 = base64Value(group[0]);
        const int v1 = base64Value(group[1]);
        bytes.append(char(v0 << 2 | v1 >> 4));
        if (group[2] == u'=')
            continue;
        const int v2 = base64Value(group[2]);
        bytes.append(char((v1 & 0x0F) << 4 | v2 >> 2));
        if (group[3] == u'=')
            continue;
        bytes.append(char((v2 & 0x03) << 6 | base64Value(group[3])));
    }
    return bytes;
}

}  // namespace

PassphraseCipher::PassphraseCipher() = default;

PassphraseCipher::~PassphraseCipher()
{
    burn();
    EVP_CIPHER_CTX_free(m_blockCtx);
    EVP_CIPHER_CTX_free(m_chainCtx);
}

Status PassphraseCipher::init(QStringView passphrase)
{
    burn();
    if (!m_blockCtx)
        m_blockCtx = EVP_CIPHER_CTX_new();
    if (!m_chainCtx)
        m_chainCtx = EVP_CIPHER_CTX_new();
    if (!m_blockCtx || !m_chainCtx)
        return openSslError(kDigestFailure);

    QByteArray secret = utf16le(passphrase);
    std::array<std::uint8_t, 64> digest{};
    unsigned int digestLength = 0;
    const bool hashed = EVP_Digest(secret.constData(), size_t(secret.size()), digest.data(), &digestLength,
                                   EVP_sha512(), nullptr) == 1
                        && digestLength == digest.size();
    wipe(secret.data(), size_t(secret.size()), 0);
    if (!hashed) {
        wipe(digest.data(), digest.size(), 0xFF);
        return openSslError(kDigestFailure);
    }
    // AES-256 takes 32 bytes; the rest of the 64-byte digest is thrown away.
    std::copy_n(digest.begin(), m_key.size(), m_key.begin());
    wipe(digest.data(), digest.size(), 0xFF);

    if (EVP_EncryptInit_ex(m_blockCtx, EVP_aes_256_ecb(), nullptr, m_key.data(), nullptr) != 1
        || EVP_CIPHER_CTX_set_padding(m_blockCtx, 0) != 1)
        return openSslError(kDigestFailure);

    // The initialisation vector is not stored with the data: it is the key's encryption
    // of a zero block, so the same passphrase always starts from the same register.
    const Block zero{};
    if (!encryptBlock(zero.data(), m_iv.data())) {
        burn();
        return openSslError(kDigestFailure);
    }
    m_register = m_iv;
    m_initialized = true;
    return {};
}

void PassphraseCipher::burn()
{
    wipe(m_key.data(), m_key.size(), 0);
    wipe(m_iv.data(), m_iv.size(), 0xFF);
    wipe(m_register.data(), m_register.size(), 0xFF);
    // Resetting a context clears its expanded key schedule.
    if (m_blockCtx)
        EVP_CIPHER_CTX_reset(m_blockCtx);
    if (m_chainCtx)
        EVP_CIPHER_CTX_reset(m_chainCtx);
    m_initialized = false;
}

bool PassphraseCipher::encryptBlock(const std::uint8_t* in, std::uint8_t* out)
{
    int written = 0;
    return EVP_EncryptUpdate(m_blockCtx, out, &written, in, 16) == 1 && written == 16;
}

Result<QString> PassphraseCipher::encryptString(QStringView plainText)
{
    if (!m_initialized) {
        return Error{kNotInitialized, {}};
    }
    QByteArray bytes = utf16le(plainText);
    // CFB with an 8-bit segment: one block encryption per byte, the ciphertext byte
    // shifted into the register.
    Block stream{};
    for (char& byte : bytes) {
        if (!encryptBlock(m_register.data(), stream.data())) {
            return openSslError(kAesFailure);
        }
        byte = char(std::uint8_t(byte) ^ stream[0]);
        std::move(m_register.begin() + 1, m_register.end(), m_register.begin());
        m_register.back() = std::uint8_t(byte);
    }
    wipe(stream.data(), stream.size(), 0);
    return QString::fromLatin1(bytes.toBase64());
}

Result<QString> PassphraseCipher::decryptString(QStringView cipherText)
{
    if (!m_initialized) {
        return Error{kNotInitialized, {}};
    }
    QByteArray bytes = decodeBase64Leniently(cipherText);
    bytes.truncate(bytes.size() / 2 * 2);  // an odd last byte cannot form a code unit
    Block stream{};
    for (char& byte : bytes) {
        if (!encryptBlock(m_register.data(), stream.data())) {
            return openSslError(kAesFailure);
        }
        const std::uint8_t cipherByte = std::uint8_t(byte);
        byte = char(cipherByte ^ stream[0]);
        std::move(m_register.begin() + 1, m_register.end(), m_register.begin());
        m_register.back() = cipherByte;
    }
    wipe(stream.data(), stream.size(), 0);
    const QString plain = fromUtf16le(bytes);
    wipe(bytes.data(), size_t(bytes.size()), 0);
    return plain;
}

// One chunk of the stream: plain CBC over its whole blocks (OpenSSL's CBC mode, which is
// the same chaining and much faster than a block at a time), then the tail rule for a
// partial last block: the tail is XORed with the encrypted register, which also becomes
// the register, so the output is as long as the input and no padding is stored.
bool PassphraseCipher::transformChunk(std::uint8_t* data, qint64 length, bool encrypt)
{
    const qint64 whole = length / 16 * 16;
    if (whole > 0) {
        Block nextRegister{};
        if (!encrypt)
            std::copy_n(data + whole - 16, 16, nextRegister.begin());
        int written = 0;
        if (EVP_CipherInit_ex(m_chainCtx, EVP_aes_256_cbc(), nullptr, m_key.data(), m_register.data(),
                              encrypt ? 1 : 0) != 1
            || EVP_CIPHER_CTX_set_padding(m_chainCtx, 0) != 1
            || EVP_CipherUpdate(m_chainCtx, data, &written, data, int(whole)) != 1 || written != whole)
            return false;
        if (encrypt)
            std::copy_n(data + whole - 16, 16, nextRegister.begin());
        m_register = nextRegister;
    }
    const qint64 tail = length - whole;
    if (tail > 0) {
        Block encrypted{};
        if (!encryptBlock(m_register.data(), encrypted.data()))
            return false;
        m_register = encrypted;
        for (qint64 i = 0; i < tail; ++i)
            data[whole + i] ^= encrypted[size_t(i)];
    }
    return true;
}

Result<qint64> PassphraseCipher::transformStream(QIODevice& in, QIODevice& out, qint64 count, bool encrypt)
{
    if (!m_initialized) {
        return Error{kNotInitialized, {}};
    }
    std::array<std::uint8_t, kStreamChunk> buffer;
    qint64 total = 0;
    while (total < count) {
        const qint64 want = std::min(kStreamChunk, count - total);
        // Only the last chunk may end in a partial block, so a chunk is filled completely
        // even from a device that delivers less per read.
        qint64 got = 0;
        while (got < want) {
            const qint64 n = in.read(reinterpret_cast<char*>(buffer.data()) + got, want - got);
            if (n < 0) {
                return Error{kStreamReadFailure, in.errorString()};
            }
            if (n == 0 && !in.waitForReadyRead(kReadWaitMs))
                break;
            got += n;
        }
        if (got == 0)
            break;
        if (!transformChunk(buffer.data(), got, encrypt)) {
            return openSslError(kAesFailure);
        }
        if (out.write(reinterpret_cast<const char*>(buffer.data()), got) != got) {
            return Error{kStreamWriteFailure, out.errorString()};
        }
        total += got;
        if (got < want)
            break;
    }
    wipe(buffer.data(), buffer.size(), 0);
    return total;
}

Result<qint64> PassphraseCipher::encryptStream(QIODevice& in, QIODevice& out, qint64 count)
{
    return transformStream(in, out, count, true);
}

Result<qint64> PassphraseCipher::decryptStream(QIODevice& in, QIODevice& out, qint64 count)
{
    return transformStream(in, out, count, false);
}

Result<QByteArray> PassphraseCipher::transformBytes(QByteArray bytes, bool encrypt)
{
    if (!m_initialized) {
        return Error{kNotInitialized, {}};
    }
    auto* data = reinterpret_cast<std::uint8_t*>(bytes.data());
    for (qint64 offset = 0; offset < bytes.size(); offset += kStreamChunk) {
        if (!transformChunk(data + offset, std::min(kStreamChunk, bytes.size() - offset), encrypt)) {
            return openSslError(kAesFailure);
        }
    }
    return bytes;
}

Result<QByteArray> PassphraseCipher::encryptBytes(const QByteArray& plain)
{
    return transformBytes(plain, true);
}

Result<QByteArray> PassphraseCipher::decryptBytes(const QByteArray& cipher)
{
    return transformBytes(cipher, false);
}
