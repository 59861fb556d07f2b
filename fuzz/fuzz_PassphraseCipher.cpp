// Stored Base64 values come from a file the user can edit: decryption must accept any
// text, and what it returns must encrypt back to a value that decrypts to it again.
#include "support/PassphraseCipher.h"

#include <QString>

#include <cstdint>
#include <cstring>
#include <string>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Read the input both as Latin-1 (what an edited INI line mostly is) and as UTF-16,
    // so characters outside Latin-1 reach the Base64 reader too.
    const QString latin1 = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);  // the fuzzer's buffer need not be aligned
    const QString utf16 = QString::fromStdU16String(units);

    for (const QString& stored : {latin1, utf16}) {
        PassphraseCipher reader;
        if (!reader.init(PassphraseCipher::kSettingsPassphrase))
            std::abort();
        const auto plain = reader.decryptString(stored);
        if (!plain || plain->size() > stored.size())
            std::abort();

        PassphraseCipher writer;
        if (!writer.init(PassphraseCipher::kSettingsPassphrase))
            std::abort();
        const auto again = writer.encryptString(*plain);
        if (!again || again->size() != (2 * plain->size() + 2) / 3 * 4)
            std::abort();

        PassphraseCipher check;
        if (!check.init(PassphraseCipher::kSettingsPassphrase))
            std::abort();
        const auto back = check.decryptString(*again);
        if (!back || *back != *plain)
            std::abort();
    }
    return 0;
}
