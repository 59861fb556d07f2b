#pragma once

#include "support/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <array>
#include <cstdint>

class QIODevice;
struct evp_cipher_ctx_st;

// AES-256 keyed from the SHA-512 digest of a passphrase. Short values are encrypted in
// CFB-8 and carried as Base64; whole files in CBC with an unpadded tail, so the output is
// as long as the input. The byte layout must match files written by the Windows program.
//
// There is one chaining register per context: every string or stream call continues
// where the previous one stopped. Values written together must be read back together,
// in the same order, with one fresh context. There is no authentication: a wrong
// passphrase or damaged data decrypts to garbage without an error.
class PassphraseCipher
{
public:
    // Settings values (sections SPEED and TOUKOU).
    static constexpr QStringView kSettingsPassphrase = u"Vorhalt.dat KM 5837";
    // The whole history file.
    static constexpr QStringView kHistoryPassphrase = u"Vorhalt.dat 2019/04/27 3618";

    static constexpr qint64 kStreamChunk = 8192;

    PassphraseCipher();
    ~PassphraseCipher();  // burns the key material
    PassphraseCipher(const PassphraseCipher&) = delete;
    PassphraseCipher& operator=(const PassphraseCipher&) = delete;

    // Derives key, initialisation vector and register. Error message on failure:
    // "Unable to allocate sufficient memory for hash digest" (OpenSSL's reason as detail).
    [[nodiscard]] Status init(QStringView passphrase);

    // Every operation below fails with "Cipher not initialized" before init or after burn.

    // UTF-16LE bytes, CFB-8, Base64. An empty text gives an empty result and leaves the
    // register unchanged.
    [[nodiscard]] Result<QString> encryptString(QStringView plainText);
    // Lenient reader: characters after the last complete group of four are ignored, an odd
    // last byte is dropped, characters outside the Base64 alphabet and "=" are skipped.
    [[nodiscard]] Result<QString> decryptString(QStringView cipherText);

    // Reads `count` bytes from `in` in 8192-byte chunks, writes the same number of
    // transformed bytes to `out`. Returns the number of bytes read (less than `count` when
    // `in` ends early); an Error on a read/write failure (the device's text as detail) or an
    // uninitialised context.
    [[nodiscard]] Result<qint64> encryptStream(QIODevice& in, QIODevice& out, qint64 count);
    [[nodiscard]] Result<qint64> decryptStream(QIODevice& in, QIODevice& out, qint64 count);

    // Whole-buffer forms of the stream calls (the same bytes as one stream call over them).
    [[nodiscard]] Result<QByteArray> encryptBytes(const QByteArray& plain);
    [[nodiscard]] Result<QByteArray> decryptBytes(const QByteArray& cipher);

    // Wipes the key material; the context is uninitialised afterwards.
    void burn();

    bool isInitialized() const { return m_initialized; }

private:
    using Block = std::array<std::uint8_t, 16>;

    bool encryptBlock(const std::uint8_t* in, std::uint8_t* out);
    bool transformChunk(std::uint8_t* data, qint64 length, bool encrypt);
    Result<QByteArray> transformBytes(QByteArray bytes, bool encrypt);
    Result<qint64> transformStream(QIODevice& in, QIODevice& out, qint64 count, bool encrypt);

    std::array<std::uint8_t, 32> m_key{};
    Block m_iv{};
    Block m_register{};
    evp_cipher_ctx_st* m_blockCtx = nullptr;  // AES-256 ECB under m_key, the raw block function
    evp_cipher_ctx_st* m_chainCtx = nullptr;  // AES-256 CBC, reused for the full blocks of a chunk
    bool m_initialized = false;
};
