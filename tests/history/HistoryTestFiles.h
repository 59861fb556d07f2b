#pragma once

#include "../testsupport/TestFiles.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

namespace historytest {

using testfiles::readAll;
using testfiles::writeAll;

// One history line of `host` with a fixed Kbps column; unverified lines start with "?" and have no
// trailing flag.
inline QString line(const QString& date, const QString& mbps, const QString& size = QStringLiteral("28000000"),
                    bool verified = true, const QString& host = QStringLiteral("speed.example.jp"))
{
    return (verified ? QString() : QStringLiteral("?")) + date + QLatin1Char(',') + host + QLatin1Char(',') + size +
           QStringLiteral(",byte,1000.000,Kbps,") + mbps + (verified ? QStringLiteral(",Mbps,0") : QStringLiteral(",Mbps"));
}

// Two lines as the Windows program wrote them: a verified one and an unverified one.
inline const QStringList kWindowsLines{
    QStringLiteral("2022/07/07 (木) 14:05:09,speed.example.jp,28000000,byte,87500.000,Kbps,85.449,Mbps,0"),
    QStringLiteral("?2023/01/02 (月) 09:00:00,speed.example.jp:8080,50000000,byte,1000.000,Kbps,0.977,Mbps"),
};

// "Kestrin.hist" holding kWindowsLines (UTF-8 BOM, CR LF after each line; 179 bytes), made
// with the openssl command line, not with this program: key = first 32 bytes of SHA-512
// over the UTF-16LE history passphrase, IV = AES-256-ECB of a zero block,
// `openssl enc -aes-256-cbc -nopad` over the 176 bytes of whole blocks, and the last 3
// bytes XORed with AES-256-ECB of the last cipher block.
inline const QByteArray kWindowsHistFile = QByteArray(
    "\xd3\xb6\x23\x99\x02\x3c\x8b\x57\x3e\x7a\x71\x25\xbe\x67\x34\x06\x48\x1b\xbc\xda\xf4\x42\xce\x50\xfc\x29\x0e\xbb\xc5\x56\xfb\x03"
    "\x91\x74\xf8\xd9\x90\xd9\x4d\x9b\xa4\xfb\x03\xc1\x2c\x55\xc8\x03\x16\x0b\x4a\x5e\x69\x29\x74\x80\xc9\x49\xea\x57\xa8\x9b\x1b\x71"
    "\x37\x6f\xcd\x7c\x0f\xa8\x0f\x50\x5a\x06\x51\xc0\x41\x70\xa0\x56\xfa\xa6\x85\x70\x74\xb8\x99\x38\xdd\xec\xec\x33\x67\x30\xa7\x7e"
    "\xd6\xe3\x37\xaa\x5f\x3a\x57\x5c\xfb\x17\x47\x93\x5f\x2e\x2d\xac\xa3\x3f\x43\xf9\xfc\xb1\x08\xa5\x9d\x70\x7f\x8f\x2c\xd8\x21\xf1"
    "\xc4\x44\x2c\x19\xa0\xfe\xaf\xce\x5c\x73\x4b\xb3\xbd\x09\x12\xdc\x4b\xc9\xa1\x66\x8c\x2b\xd6\xd2\x13\x6c\x85\x1e\x10\x91\xb5\x52"
    "\x87\x3a\xb9\xbd\xfa\xaf\x1c\xdc\x63\x1c\x71\x9d\x47\xd4\x45\x6b\x5e\xea\xbd",
    179);

// The same two lines as an older version kept them in plain text: Shift-JIS, no
// byte-order mark, CR LF ("木" = 96 D8, "月" = 8C 8E).
inline const QByteArray kShiftJisPlain(
    "2022/07/07 (\x96\xd8) 14:05:09,speed.example.jp,28000000,byte,87500.000,Kbps,85.449,Mbps,0\r\n"
    "?2023/01/02 (\x8c\x8e) 09:00:00,speed.example.jp:8080,50000000,byte,1000.000,Kbps,0.977,Mbps\r\n");

}  // namespace historytest
