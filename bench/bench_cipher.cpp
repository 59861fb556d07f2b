// Throughput of the history-file cipher against `openssl enc` on the same bytes.
// Prints one table; the ratio is Kestrin's throughput over openssl's (higher is better).
#include "support/PassphraseCipher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>

namespace {

// Key and IV of the history passphrase, as `openssl dgst -sha512` / `openssl enc -aes-256-ecb`
// give them; openssl gets them as hex because it cannot derive them itself.
const char* const kKeyHex = "7a52948d81b7180c27f4aa4761a2794ff984ff099118836c3a34bf22a01a3916";
const char* const kIvHex = "154799e6442b4a87432e6d6dc2c09b49";

QByteArray historyText(int lines)
{
    QByteArray text("\xef\xbb\xbf");
    for (int i = 0; i < lines; ++i) {
        text += QStringLiteral(u"2024/%1/%2 (月) 12:%3:%4,speed%5.example.test,10485760,byte,%6.000,Kbps,%7.000,Mbps,1\r\n")
                    .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                    .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                    .arg((i * 7) % 60, 2, 10, QLatin1Char('0'))
                    .arg(i % 5)
                    .arg(81920 + i)
                    .arg(80 + i % 20)
                    .toUtf8();
    }
    // openssl's -nopad takes whole blocks only; drop the few bytes beyond the last one.
    text.truncate(text.size() / 16 * 16);
    return text;
}

QByteArray pattern(qsizetype n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        bytes[i] = char((i * 31 + 7) & 0xFF);
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Best of `rounds` wall times of `runs` calls, in seconds per call.
double bestSeconds(int rounds, int runs, const std::function<bool()>& call)
{
    double best = std::numeric_limits<double>::infinity();
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < runs; ++i)
            if (!call())
                return -1;
        best = std::min(best, double(timer.nsecsElapsed()) / 1e9 / runs);
    }
    return best;
}

bool runOpenssl(const QString& openssl, bool decrypt, const QString& in, const QString& out)
{
    QStringList args{QStringLiteral("enc")};
    if (decrypt)
        args << QStringLiteral("-d");
    args << QStringLiteral("-aes-256-cbc") << QStringLiteral("-nopad") << QStringLiteral("-K")
         << QString::fromLatin1(kKeyHex) << QStringLiteral("-iv") << QString::fromLatin1(kIvHex)
         << QStringLiteral("-in") << in << QStringLiteral("-out") << out;
    QProcess p;
    p.start(openssl, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct Row
{
    const char* workload;
    const char* direction;
    double bytes;
    double kestrinSeconds;
    double opensslSeconds;
    bool sameBytes;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (!dir.isValid() || openssl.isEmpty()) {
        std::fprintf(stderr, "needs a temporary folder and the openssl command\n");
        return 1;
    }
    const QString plainPath = dir.filePath(QStringLiteral("plain"));
    const QString cipherPath = dir.filePath(QStringLiteral("cipher"));
    const QString ourPath = dir.filePath(QStringLiteral("ours"));
    const QString theirPath = dir.filePath(QStringLiteral("theirs"));

    QList<Row> rows;

    // 1. The history file: a fresh context per save or load, as the history store does,
    //    on the bytes in memory. openssl's time includes starting the process, which is
    //    what a caller of the command would pay.
    {
        const QByteArray plain = historyText(1000);
        PassphraseCipher c;
        if (!c.init(PassphraseCipher::kHistoryPassphrase))
            return 1;
        const QByteArray cipher = c.encryptBytes(plain).valueOr(QByteArray());
        if (!writeFile(plainPath, plain) || !writeFile(cipherPath, cipher))
            return 1;

        for (const bool decrypt : {false, true}) {
            const QByteArray& input = decrypt ? cipher : plain;
            QByteArray ours;
            const double k = bestSeconds(5, 200, [&] {
                PassphraseCipher fresh;
                if (!fresh.init(PassphraseCipher::kHistoryPassphrase))
                    return false;
                const auto out = decrypt ? fresh.decryptBytes(input) : fresh.encryptBytes(input);
                ours = out.valueOr(QByteArray());
                return out.ok();
            });
            const double o = bestSeconds(3, 10, [&] {
                return runOpenssl(openssl, decrypt, decrypt ? cipherPath : plainPath, theirPath);
            });
            rows.append({"history, 1,000 lines", decrypt ? "decrypt" : "encrypt", double(input.size()), k, o,
                         ours == readFile(theirPath)});
        }
    }

    // 2. 100 MB from file to file through the stream calls, against openssl on the same files.
    {
        const qint64 size = 100LL * 1000 * 1000;  // a multiple of 16
        if (!writeFile(plainPath, pattern(size)))
            return 1;
        for (const bool decrypt : {false, true}) {
            const QString& inPath = decrypt ? cipherPath : plainPath;
            const double k = bestSeconds(3, 1, [&] {
                PassphraseCipher fresh;
                QFile in(inPath), out(decrypt ? ourPath : cipherPath);
                if (!fresh.init(PassphraseCipher::kHistoryPassphrase) || !in.open(QIODevice::ReadOnly)
                    || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    return false;
                return (decrypt ? fresh.decryptStream(in, out, size) : fresh.encryptStream(in, out, size)).valueOr(-1) == size;
            });
            const double o = bestSeconds(3, 1, [&] { return runOpenssl(openssl, decrypt, inPath, theirPath); });
            const QByteArray ours = readFile(decrypt ? ourPath : cipherPath);
            rows.append({"100 MB file", decrypt ? "decrypt" : "encrypt", double(size), k, o, ours == readFile(theirPath)});
        }
    }

    std::printf("%-22s %-8s %12s %14s %14s %8s %6s\n", "workload", "op", "bytes", "Kestrin MB/s", "openssl MB/s",
                "ratio", "same");
    for (const Row& r : rows) {
        const double ours = r.bytes / r.kestrinSeconds / 1e6;
        const double theirs = r.bytes / r.opensslSeconds / 1e6;
        std::printf("%-22s %-8s %12.0f %14.1f %14.1f %8.2f %6s\n", r.workload, r.direction, r.bytes, ours, theirs,
                    ours / theirs, r.sameBytes ? "yes" : "NO");
    }
    std::printf("ratio = Kestrin / openssl enc -aes-256-cbc -nopad (same key, IV and bytes); "
                "openssl times include its process start.\n");
    return 0;
}
