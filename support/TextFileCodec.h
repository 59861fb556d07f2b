#pragma once

#include "support/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Code-page guessing for the program's text files and loading/saving them in a code page.
// The values are Windows code-page numbers, plus 0 (no text) and 65002 (UTF-8 without
// byte-order mark), because those numbers are what older versions stored and compared.
// Conversions of the Japanese code pages go through glibc iconv.
class TextFileCodec
{
public:
    static constexpr int kNoText = 0;             // empty input or binary bytes
    static constexpr int kJapaneseUndecided = 2;  // Shift-JIS or EUC-JP, could not tell
    static constexpr int kShiftJis = 932;         // also the system ANSI code page
    static constexpr int kUtf16Le = 1200;
    static constexpr int kUtf16Be = 1201;
    static constexpr int kWestern = 1252;  // nothing decisive: ASCII or Windows-1252
    static constexpr int kEucJp = 20932;
    static constexpr int kIso2022Jp = 50220;
    static constexpr int kUtf8Bom = 65001;
    static constexpr int kUtf8 = 65002;  // UTF-8 without byte-order mark

    static constexpr qsizetype kExaminationLimit = 512;

    // Guesses the code page of the first `count` bytes (at most kExaminationLimit and at
    // most bytes.size() are looked at). Stores the result in lastDetectedCodePage().
    static int detectCodePage(QByteArrayView bytes, qsizetype count);
    static int detectCodePage(QByteArrayView bytes) { return detectCodePage(bytes, bytes.size()); }

    // The result of the most recent detectCodePage or loadTextFile; 0 before the first.
    // Process-wide and unprotected: read it right after your own call, on the main thread.
    static int lastDetectedCodePage();

    // Reads the whole file, detects its code page from the first 512 bytes and decodes it.
    // The text comes back with every line (the last included) ended by CR LF; it is empty
    // when the detection gives 0. Bytes that are invalid in the detected code page become
    // U+FFFD and the rest of the file is still decoded. Fails only when the file cannot
    // be read; lastDetectedCodePage() is then 0.
    [[nodiscard]] static Result<QString> loadTextFile(const QString& fileName);

    // Writes `text` in `codePage` (with the code page's byte-order mark, none for 65002),
    // every line ended by `lineBreak`; a break at the very end makes no extra empty line.
    // Characters the code page cannot hold are written as '?'. The file is replaced
    // atomically (writeFileAtomically).
    [[nodiscard]] static Status saveTextFile(const QString& fileName, const QString& text, int codePage,
                                             QStringView lineBreak = u"\r\n");

    // Rewrites a Shift-JIS file as UTF-8 with byte-order mark and CR LF line breaks; any
    // other file (or a missing one) is left alone. The value tells whether it rewrote.
    // Fails only when an existing file cannot be read or replaced.
    [[nodiscard]] static Result<bool> upgradeLegacyTextFile(const QString& fileName);
    // Whether upgradeLegacyTextFile would rewrite the file: it exists, can be read and is Shift-JIS.
    // Only reads the bytes the detection looks at.
    static bool isLegacyTextFile(const QString& fileName);

    // The same three steps on bytes in memory, for contents that never sit on disk in
    // plain text (the decrypted history).
    static QString loadText(QByteArrayView bytes);  // sets lastDetectedCodePage() like loadTextFile
    static QByteArray saveText(const QString& text, int codePage, QStringView lineBreak = u"\r\n");
    static bool upgradeLegacyText(QByteArray& bytes);  // true when `bytes` was rewritten

    // Plain conversions without byte-order mark or line handling. 0 and 2 convert as the
    // system ANSI code page (CP932); 65001 and 65002 both mean UTF-8. Undecodable bytes
    // become U+FFFD, unencodable characters '?'.
    static QString decode(QByteArrayView bytes, int codePage);
    static QByteArray encode(QStringView text, int codePage);
};
