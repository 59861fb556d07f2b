/*
 * Tests PassphraseCipher against known answers for its two built-in passphrases, both for short
 * strings given back as Base64 and for byte streams of set lengths. A cipher must be given a
 * passphrase through init before use. String calls on one instance share a running state, so each
 * standalone answer needs a fresh cipher, and a chained group reuses one. Stream and byte calls
 * must give the same output, read no more than the count asked for, and cope with a device that
 * returns a few bytes per read. Every operation on an uninitialised or burnt cipher must fail with
 * a fixed message.
 */
#include "support/PassphraseCipher.h"

#include <QBuffer>
#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

// Known answers computed with the openssl command line, independently of this code:
//   key = first 32 bytes of `openssl dgst -sha512` over the passphrase in UTF-16LE
//   iv  = `openssl enc -aes-256-ecb -nopad` of 16 zero bytes under that key
//   strings: `openssl enc -aes-256-cfb8` over the UTF-16LE text, then Base64
//   streams: `openssl enc -aes-256-cbc -nopad` over the whole blocks; the tail XORed with
//            `openssl enc -aes-256-ecb` of the last ciphertext block (or of the iv)
namespace {

// Short names for the two passphrases the class provides; every vector below names the one it
// uses.
const QStringView kSettings = PassphraseCipher::kSettingsPassphrase;
const QStringView kHistory = PassphraseCipher::kHistoryPassphrase;

// Each call gives a newly initialised cipher starting from the state that init sets up. A failed
// init is recorded as a test failure, but the cipher is still returned.
std::unique_ptr<PassphraseCipher> freshCipher(QStringView passphrase)
{
    auto cipher = std::make_unique<PassphraseCipher>();
    EXPECT_TRUE(cipher->init(passphrase));
    return cipher;
}

// Records a failure and gives an empty string when encryption reports an error, so the comparison
// that follows fails instead of dereferencing a failed result.
QString encrypt(PassphraseCipher& cipher, QStringView text)
{
    const auto result = cipher.encryptString(text);
    EXPECT_TRUE(result.ok());
    return result.valueOr(QString());
}

// Same unwrapping as encrypt, for decryptString.
QString decrypt(PassphraseCipher& cipher, QStringView text)
{
    const auto result = cipher.decryptString(text);
    EXPECT_TRUE(result.ok());
    return result.valueOr(QString());
}

// Deterministic plaintext for the stream vectors.
QByteArray pattern(qsizetype n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        bytes[i] = char((i * 31 + 7) & 0xFF);
    return bytes;
}

// Lowercase hex of the SHA-256 digest, compared against the stored hex for long outputs.
QByteArray sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

struct StringVector
{
    QStringView passphrase;
    QString plain;
    QString cipher;
};

TEST(PassphraseCipherStrings, MatchKnownAnswersInBothDirections)
{
    // The output length follows the UTF-16 length of the text: 5 characters make 10 bytes and 16
    // Base64 characters, 4 make 8 bytes and 12, and 1 makes 2 bytes and 4. "ABCD" and "ABCDE"
    // share their leading bytes, so appending text leaves earlier output unchanged.
    const StringVector vectors[] = {
        {kSettings, QStringLiteral("ABCDE"), QStringLiteral("cSbiNNm4jiClaQ==")},
        {kSettings, QStringLiteral("ABCD"), QStringLiteral("cSbiNNm4jiA=")},
        {kSettings, QStringLiteral("x"), QStringLiteral("SH0=")},
        {kSettings, QStringLiteral(u"テスト日本語です"), QStringLiteral("9otmyZ6f5kStWD+M6tyPZg==")},
        {kHistory, QStringLiteral("ABCDE"), QStringLiteral("Tg+iKkHaE1mnIg==")},
        {kHistory, QStringLiteral("ABCD"), QStringLiteral("Tg+iKkHaE1k=")},
        {kHistory, QStringLiteral("x"), QStringLiteral("d4Q=")},
        {kHistory, QStringLiteral(u"テスト日本語です"), QStringLiteral("yX9FP05nnztp+Dm5F/aucQ==")},
    };
    for (const StringVector& v : vectors) {
        // Each direction gets its own fresh cipher, because state carries over from one call to
        // the next on one instance.
        EXPECT_EQ(encrypt(*freshCipher(v.passphrase), v.plain), v.cipher) << v.plain.toStdString();
        EXPECT_EQ(decrypt(*freshCipher(v.passphrase), v.cipher), v.plain) << v.cipher.toStdString();
    }
}

// The personal best is four values that share one context, so each depends on the ones
// before it.
TEST(PassphraseCipherStrings, GroupChainsThroughOneContext)
{
    const QString plain[] = {QStringLiteral(u"2024/05/06 (月) 12:34:56"), QStringLiteral("123456.789"),
                             QStringLiteral("120.563"), QStringLiteral("42")};
    const QString stored[] = {QStringLiteral("AvA10n5BqhIydDKCJx/cpbP/nobLPAAeKzB7i7u8I1/jcHRL1wEMBM2Dxl8dqw=="),
                              QStringLiteral("YEMisD7yxQp387bJ755cELTvZvE="), QStringLiteral("0PC989BXxmU6g4fGFlg="),
                              QStringLiteral("NheihQ==")};

    // One writer takes all four values in order, and one reader must then decrypt them in the same
    // order to get the text back.
    auto writer = freshCipher(kSettings);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(encrypt(*writer, plain[i]), stored[i]) << i;

    auto reader = freshCipher(kSettings);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(decrypt(*reader, stored[i]), plain[i]) << i;

    // Out of its group the second value neither encrypts nor decrypts the same.
    EXPECT_EQ(encrypt(*freshCipher(kSettings), plain[1]), QStringLiteral("Aec+OnmrIEdNw/hRIXORR5AeeUA="));
    // Decrypting the second stored value from a fresh state gives different text, not an error.
    EXPECT_NE(decrypt(*freshCipher(kSettings), stored[1]), plain[1]);
}

TEST(PassphraseCipherStrings, SameTextDiffersWithinAContextAndRepeatsAcrossFreshOnes)
{
    auto cipher = freshCipher(kSettings);
    const QString first = encrypt(*cipher, QStringLiteral("secret"));
    const QString second = encrypt(*cipher, QStringLiteral("secret"));
    // The state moves on after each call, so a second encryption of the same text differs, while a
    // fresh cipher reproduces the first result exactly.
    EXPECT_NE(first, second);
    EXPECT_EQ(encrypt(*freshCipher(kSettings), QStringLiteral("secret")), first);
}

TEST(PassphraseCipherStrings, EmptyValuesLeaveTheRegisterAlone)
{
    auto writer = freshCipher(kSettings);
    // Empty input gives empty output and leaves the state where it was, so the "x" that follows
    // still gives the fresh-cipher answer.
    EXPECT_EQ(encrypt(*writer, QString()), QString());
    EXPECT_EQ(encrypt(*writer, QStringLiteral("x")), QStringLiteral("SH0="));

    auto reader = freshCipher(kSettings);
    EXPECT_EQ(decrypt(*reader, QString()), QString());
    EXPECT_EQ(decrypt(*reader, QStringLiteral("SH0=")), QStringLiteral("x"));
}

TEST(PassphraseCipherStrings, OtherPassphraseGivesOtherTextWithoutError)
{
    auto cipher = freshCipher(kHistory);
    // A value made with the settings passphrase is decrypted with the history passphrase. The call
    // succeeds and keeps the length of 5 characters but gives other text, so it cannot tell a
    // wrong passphrase from a right one.
    const auto plain = cipher->decryptString(QStringLiteral("cSbiNNm4jiClaQ=="));
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain->size(), 5);
    EXPECT_NE(*plain, QStringLiteral("ABCDE"));
}

// Stored values are always clean Base64; anything else still decodes to something
// defined without reading past the input.
TEST(PassphraseCipherStrings, ReadsBase64Leniently)
{
    using namespace std::string_view_literals;
    const struct
    {
        std::u16string_view stored;
        std::u16string_view plain;
    } cases[] = {
        {u"SH0=XY"sv, u"x"sv},                   // characters after the last group of four
        {u"SH0"sv, u""sv},                       // no complete group at all
        {u"SH0A"sv, u"x"sv},                     // an odd third byte is dropped
        {u"SH=="sv, u""sv},                      // one byte only
        {u"S\nH*0\u00e9\0="sv, u"x"sv},          // characters outside the alphabet are skipped
        {u"=SH0"sv, u""sv},                      // a group that starts with padding yields nothing
        {u"c\r\nSbiNNm4j iClaQ=="sv, u"ABCDE"sv}, // line breaks and blanks inside
    };
    for (const auto& c : cases) {
        // The views take explicit lengths, so the embedded NUL in one case stays part of the input
        // instead of ending it.
        const QStringView stored(c.stored.data(), qsizetype(c.stored.size()));
        EXPECT_EQ(decrypt(*freshCipher(kSettings), stored), QStringView(c.plain.data(), qsizetype(c.plain.size())))
            << stored.toString().toStdString();
    }
}

TEST(PassphraseCipherStrings, UninitialisedOrBurntContextRefusesEveryOperation)
{
    // Constructed and never initialised; burnt goes through init and then burn.
    PassphraseCipher never;
    auto burnt = freshCipher(kSettings);
    burnt->burn();
    EXPECT_FALSE(burnt->isInitialized());

    for (PassphraseCipher* cipher : {&never, burnt.get()}) {
        const auto refused = [](const auto& result) {
            // A refusal counts only if it is an error with exactly this message, not just any
            // failure.
            return !result.ok() && result.error().message == QStringLiteral("Cipher not initialized");
        };
        EXPECT_TRUE(refused(cipher->encryptString(u"x")));
        EXPECT_TRUE(refused(cipher->decryptString(u"SH0=")));
        // Both buffers are open and usable, so a refusal can only come from the cipher's state;
        // out must also stay empty afterwards.
        QBuffer in, out;
        in.setData("abc");
        in.open(QIODevice::ReadOnly);
        out.open(QIODevice::WriteOnly);
        EXPECT_TRUE(refused(cipher->encryptStream(in, out, 3)));
        EXPECT_TRUE(refused(cipher->decryptStream(in, out, 3)));
        EXPECT_TRUE(refused(cipher->encryptBytes("abc")));
        EXPECT_TRUE(refused(cipher->decryptBytes("abc")));
        EXPECT_TRUE(out.data().isEmpty());
    }

    // burn then init starts over from the same register.
    ASSERT_TRUE(burnt->init(kSettings));
    // Giving the fresh-cipher answer shows that init after burn fully resets the state.
    EXPECT_EQ(encrypt(*burnt, u"x"), QStringLiteral("SH0="));
}

struct StreamVector
{
    QStringView passphrase;
    qsizetype size;
    QByteArray cipher;  // hex of the whole output for short streams, else hex of its SHA-256
};

// Sizes cover empty, under one 16-byte block, exactly one block, blocks plus a tail, and values
// just below and above 8192 and far beyond it. The 40-byte answer begins with the 16-byte one, so
// whole blocks come first and later bytes never change them.
const StreamVector kStreamVectors[] = {
    {kSettings, 0, ""},
    {kSettings, 15, "377a3830525019e41963a60b5bc125"},
    {kSettings, 16, "415c26f4ca05c5de6ec5f2d79755c4d6"},
    {kSettings, 40, "415c26f4ca05c5de6ec5f2d79755c4d6ab17ce67e3f990710f941a3783cc193b047a474981dbb48e"},
    {kSettings, 8192, "7c456fd3efd4c4b9e9a17c18408b6df7abd06197dced060a63c6ab66c764afbd"},
    {kSettings, 8200, "8c4dacfa40323527f823a664d3de6b952fb88e92cb14a5aaf570489e4dcddc36"},
    {kSettings, 100000, "6e80e7be58c7462a7ab23b17ecce9b3c92ea90d7a44739a96f16371b94349baa"},
    {kHistory, 15, "084cf37d11b912015ca334eed73686"},
    {kHistory, 16, "5edeed8788a1a9e23e1c1a8fbc0a0801"},
    {kHistory, 40, "5edeed8788a1a9e23e1c1a8fbc0a08014ad053c6e390b6abc0570c56d44757f3d6110628e99eb64b"},
    {kHistory, 8192, "c1f1b00978ec534b48ef00e19243b6140c5fd3866c9c59633e6324eeaba64e8d"},
    {kHistory, 8200, "16889d6cf6524ff9a56d7826006f8070f377af462f0f0ab04ebdc692742be7e3"},
    {kHistory, 100000, "8177004a20c662d5589a372f5168574ff96d9a7ba9417e185ea4673c588eee29"},
};

// Outputs of 40 bytes or fewer are compared as full hex and longer ones by digest, matching how
// each vector's cipher field was recorded.
QByteArray digestOf(const StreamVector& v, const QByteArray& output)
{
    return v.size > 40 ? sha256Hex(output) : output.toHex();
}

TEST(PassphraseCipherStreams, MatchKnownAnswersInBothDirections)
{
    for (const StreamVector& v : kStreamVectors) {
        const QByteArray plain = pattern(v.size);

        QBuffer in, out;
        in.setData(plain);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The call gives the number of bytes processed; valueOr(-1) turns a failure into -1, which
        // never equals a size.
        EXPECT_EQ(freshCipher(v.passphrase)->encryptStream(in, out, v.size).valueOr(-1), v.size);
        // The output is exactly as long as the input, so nothing is added for padding.
        EXPECT_EQ(out.data().size(), v.size);
        EXPECT_EQ(digestOf(v, out.data()), v.cipher) << v.size;

        const QByteArray cipherText = out.data();
        QBuffer cin, cout;
        cin.setData(cipherText);
        ASSERT_TRUE(cin.open(QIODevice::ReadOnly));
        ASSERT_TRUE(cout.open(QIODevice::WriteOnly));
        EXPECT_EQ(freshCipher(v.passphrase)->decryptStream(cin, cout, v.size).valueOr(-1), v.size);
        EXPECT_EQ(cout.data(), plain) << v.size;

        // The in-memory forms must match the stream forms. valueOr("x") makes a failure differ
        // from every expected value, including the empty one for size 0.
        EXPECT_EQ(digestOf(v, freshCipher(v.passphrase)->encryptBytes(plain).valueOr("x")), v.cipher) << v.size;
        EXPECT_EQ(freshCipher(v.passphrase)->decryptBytes(cipherText).valueOr("x"), plain) << v.size;
    }
}

// A device that hands out a few bytes per read, like a pipe; chunks must still be whole.
class TricklingDevice : public QIODevice
{
public:
    // Opens itself read-only in the constructor, so it can be passed straight in as the input
    // device.
    explicit TricklingDevice(QByteArray data) : data_(std::move(data)) { open(QIODevice::ReadOnly); }
    // Sequential, so the reader cannot seek or learn the size in advance and has to keep reading.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* out, qint64 max) override
    {
        // Hands out at most 7 bytes per read and never goes past the end, where it returns 0.
        // Since 7 does not divide 16, blocks always span several reads.
        const qint64 n = std::min({max, qint64(7), qint64(data_.size() - pos_)});
        std::copy_n(data_.constData() + pos_, n, out);
        pos_ += n;
        return n;
    }
    // Every write fails; the device is only ever read.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray data_;
    qint64 pos_ = 0;
};

TEST(PassphraseCipherStreams, FillsWholeChunksFromAStingyDevice)
{
    const StreamVector& v = kStreamVectors[5];  // 8200 bytes: one full chunk and a tail
    TricklingDevice in(pattern(v.size));
    QBuffer out;
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    EXPECT_EQ(freshCipher(v.passphrase)->encryptStream(in, out, v.size).valueOr(-1), v.size);
    // The digest is the one a QBuffer produces, so short reads must have been collected into whole
    // chunks before encryption.
    EXPECT_EQ(sha256Hex(out.data()), v.cipher);
}

TEST(PassphraseCipherStreams, ReadsNoMoreThanTheCountAndReportsAShortInput)
{
    const QByteArray plain = pattern(40);
    QBuffer in, out;
    in.setData(plain);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // With a count of 16 on 40 bytes, exactly 16 are read and in stops at position 16. The output
    // is the 16-byte known answer.
    EXPECT_EQ(freshCipher(kSettings)->encryptStream(in, out, 16).valueOr(-1), 16);
    EXPECT_EQ(in.pos(), 16);
    EXPECT_EQ(out.data().toHex(), QByteArray("415c26f4ca05c5de6ec5f2d79755c4d6"));

    in.seek(0);
    out.buffer().clear();
    out.seek(0);
    // A count larger than the input is not an error: the call gives the 40 bytes actually read,
    // with the 40-byte answer.
    EXPECT_EQ(freshCipher(kSettings)->encryptStream(in, out, 1000).valueOr(-1), 40);
    EXPECT_EQ(out.data().toHex(), kStreamVectors[3].cipher);
}

TEST(PassphraseCipherStreams, OtherPassphraseGivesOtherBytesWithoutError)
{
    const QByteArray plain = pattern(100);
    const auto cipherText = freshCipher(kHistory)->encryptBytes(plain);
    ASSERT_TRUE(cipherText.ok());
    // As with strings, the wrong passphrase gives bytes of the same length and no error.
    const auto wrong = freshCipher(kSettings)->decryptBytes(*cipherText);
    ASSERT_TRUE(wrong.ok());
    EXPECT_EQ(wrong->size(), plain.size());
    EXPECT_NE(*wrong, plain);
}

}  // namespace
