// The settings reader on arbitrary file contents: nothing may read outside the input, a
// file written back reads as the same entries, and writing a key then reading it gives
// the value back.
#include "support/IniFile.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    IniFile first;
    first.parse(bytes);
    const QByteArray written = first.toBytes();

    // What was written must read back to exactly the same text: a second round may not
    // drift (lines lost, sections merged, values re-trimmed).
    IniFile second;
    second.parse(written);
    if (second.toBytes() != written)
        std::abort();

    for (const QString& section : first.sections()) {
        for (const QString& key : first.keys(section)) {
            if (first.readString(section, key) != second.readString(section, key))
                std::abort();
        }
    }

    // A key written into whatever the file holds is found again with its value.
    second.writeString(u"COMMON", u"LOG", QStringLiteral("1000"));
    if (second.readInteger(u"COMMON", u"LOG", -1) != 1000)
        std::abort();
    return 0;
}
