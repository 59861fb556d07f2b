// Code-page detection and decoding of arbitrary file contents: nothing may read outside
// the input, and a loaded text must survive a save and load as UTF-8 unchanged.
#include "support/TextFileCodec.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kCodePages[] = {0, 2, 932, 1200, 1201, 1252, 20932, 50220, 65001, 65002};

bool isKnown(int codePage)
{
    for (const int cp : kCodePages)
        if (cp == codePage)
            return true;
    return false;
}

bool hasSurrogate(const QString& text)
{
    for (const QChar ch : text)
        if (ch.isSurrogate())
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));

    const int detected = TextFileCodec::detectCodePage(bytes, qsizetype(size));
    if (!isKnown(detected))
        std::abort();

    const QString text = TextFileCodec::loadText(bytes);
    if (TextFileCodec::lastDetectedCodePage() != detected)
        std::abort();
    if (!text.isEmpty() && !text.endsWith(QStringLiteral("\r\n")))
        std::abort();

    // Lone surrogates (from odd UTF-16) cannot be written as UTF-8; everything else can.
    if (!text.isEmpty() && !hasSurrogate(text)) {
        const QByteArray saved = TextFileCodec::saveText(text, TextFileCodec::kUtf8Bom);
        if (TextFileCodec::loadText(saved) != text)
            std::abort();
    }

    // Every converter sees every input, whatever the detection said.
    const int codePage = size > 0 ? kCodePages[data[0] % std::size(kCodePages)] : 932;
    const QString decoded = TextFileCodec::decode(bytes, codePage);
    (void)TextFileCodec::encode(decoded, codePage);

    QByteArray copy(bytes.constData(), bytes.size());
    (void)TextFileCodec::upgradeLegacyText(copy);
    return 0;
}
