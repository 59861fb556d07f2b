/*
 * Checks the history reports the program derives from a stored history: OpenMetrics output read
 * back by the Python Prometheus client, the table grouped by hour of day, and option combinations
 * that are refused. Each test writes the history file directly through writeHistory, in the plain
 * form with a BOM and CR LF line ends. It then runs the program with TZ set to UTC so timestamps
 * and hours read the same on any machine. The same cli helper also runs the Python parser, feeding
 * it the metrics on stdin.
 */
#include "../testsupport/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The Debian package's parser: the reader a Prometheus tool chain would use.
constexpr const char* kPython = "/usr/bin/python3";
// A Python script that reads OpenMetrics text from stdin and prints one JSON object mapping each
// sample, named with its labels sorted into braces, to its family type and value; sorting keeps
// each key stable, so the test can match it as a string.
const char* const kParse = R"(
import json, sys
from prometheus_client.openmetrics.parser import text_string_to_metric_families
samples = {}
for family in text_string_to_metric_families(sys.stdin.read()):
    for s in family.samples:
        labels = ",".join('%s="%s"' % item for item in sorted(s.labels.items()))
        samples[s.name + ("{" + labels + "}" if labels else "")] = [family.type, s.value]
print(json.dumps(samples))
)";

struct ProcessRun
{
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// kestrin-cli against a history of the given lines, in UTC so that times read back the same anywhere.
class HistoryReportsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }

    // program defaults to the CLI but also runs Python with the same environment; input goes to
    // stdin, and closing the write channel gives the child the end of file that sys.stdin.read()
    // waits for.
    ProcessRun cli(const QStringList& args, const QByteArray& input = {}, const QString& program = KESTRIN_CLI_BIN)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", home.path());
        env.insert("TZ", "UTC");
        process.setProcessEnvironment(env);
        process.start(program, args);
        process.write(input);
        process.closeWriteChannel();
        // Waits at most a minute; a crash yields exit code -1.
        process.waitForFinished(60000);
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
                QString::fromUtf8(process.readAllStandardError())};
    }

    // A plain history as an older version left it: read as the history, never written by a reading command.
    void writeHistory(const QStringList& lines)
    {
        // The program's version names the history folder; each call overwrites the file, so one
        // test can write several histories in turn.
        const QString version = QString::fromUtf8(cli({"--version"}).out).trimmed().section(' ', 1);
        const QString folder = home.filePath("data/Orvane Software/Kestrin64/Ver " + version);
        ASSERT_TRUE(QDir().mkpath(folder));
        QByteArray text = "\xEF\xBB\xBF";
        for (const QString& line : lines)
            text += line.toUtf8() + "\r\n";
        ASSERT_TRUE(testfiles::writeAll(folder + "/Kestrin.tmp", text));
    }

    QTemporaryDir home;
};

// Speeds use a factor of 1024, so 28000000 bytes at 87500 Kbps take 28000000 × 8 / (87500 × 1024)
// = 2.5 s, the elapsed seconds expected below.
const QString kFast = QStringLiteral("2022/07/07 (木) 21:05:09,speed.example.jp,28000000,byte,87500.000,Kbps,85.449,Mbps,0");
// Elapsed time: 10000000 × 8 / (39062.5 × 1024) = 2 s.
const QString kSlow = QStringLiteral("2022/07/08 (金) 09:05:09,192.0.2.7:8080,10000000,byte,39062.500,Kbps,38.147,Mbps,0");
// The leading ? marks a record counted as unverified and as a failure; its elapsed time is 1000 ×
// 8 / 1024 = 7.8125 s.
const QString kUnverified = QStringLiteral("?2023/01/02 (月) 23:59:59,h.example,1000,byte,1.000,Kbps,0.001,Mbps");

} // namespace

TEST_F(HistoryReportsTest, OpenMetricsParsesAndCarriesTheNewestLineAndTotals)
{
    if (!QFile::exists(kPython))
        GTEST_SKIP() << kPython << " is not installed";
    struct Case
    {
        const char* name;
        QStringList lines;
        QMap<QString, double> samples;  // every sample expected, no more
    };
    const QString fast = QStringLiteral("{target=\"speed.example.jp\"}");
    const QString slow = QStringLiteral("{target=\"192.0.2.7:8080\"}");
    const QString unverified = QStringLiteral("{target=\"h.example\"}");
    // Each case holds history lines in file order and every sample expected: the newest readable
    // line gives the last_download gauges, while lines that do not parse are neither counted nor
    // taken as newest.
    const Case cases[] = {
        {"three verified lines: the last is the newest",
         {kSlow, kSlow, kFast},
         {{"kestrin_last_download_mbps" + fast, 85.449},
          {"kestrin_last_download_bytes" + fast, 28000000},
          {"kestrin_last_download_elapsed_seconds" + fast, 2.5},
          {"kestrin_last_download_verified" + fast, 1},
          {"kestrin_last_download_timestamp_seconds" + fast, 1657227909},
          {"kestrin_measurements_total", 3},
          {"kestrin_failures_total", 0}}},
        {"a ? line newest: its figures, marked unverified, and counted as a failure",
         {kFast, kSlow, kUnverified},
         {{"kestrin_last_download_mbps" + unverified, 0.001},
          {"kestrin_last_download_bytes" + unverified, 1000},
          {"kestrin_last_download_elapsed_seconds" + unverified, 7.8125},
          {"kestrin_last_download_verified" + unverified, 0},
          {"kestrin_last_download_timestamp_seconds" + unverified, 1672703999},
          {"kestrin_measurements_total", 3},
          {"kestrin_failures_total", 1}}},
        {"a line that does not read is no measurement and not the newest",
         {kUnverified, kSlow, QStringLiteral("garbage, not a record")},
         {{"kestrin_last_download_mbps" + slow, 38.147},
          {"kestrin_last_download_bytes" + slow, 10000000},
          {"kestrin_last_download_elapsed_seconds" + slow, 2},
          {"kestrin_last_download_verified" + slow, 1},
          {"kestrin_last_download_timestamp_seconds" + slow, 1657271109},
          {"kestrin_measurements_total", 2},
          {"kestrin_failures_total", 1}}},
        {"empty history: the counters only", {}, {{"kestrin_measurements_total", 0}, {"kestrin_failures_total", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeHistory(c.lines);
        const ProcessRun metrics = cli({"history", "--openmetrics"});
        ASSERT_EQ(metrics.exitCode, 0) << metrics.err.toStdString();
        // The text must end with the EOF marker, which the parser also requires.
        EXPECT_TRUE(metrics.out.endsWith("\n# EOF\n")) << metrics.out.toStdString();
        const ProcessRun parsed = cli({"-c", kParse}, metrics.out, kPython);
        ASSERT_EQ(parsed.exitCode, 0) << parsed.err.toStdString() << metrics.out.toStdString();
        const QJsonObject samples = QJsonDocument::fromJson(parsed.out).object();
        // QMap and QJsonObject both keep their keys sorted, so equal key lists mean exactly the
        // expected samples, none missing and none extra.
        EXPECT_EQ(samples.keys(), QStringList(c.samples.keys())) << parsed.out.toStdString();
        for (auto it = c.samples.cbegin(); it != c.samples.cend(); ++it) {
            const QJsonArray sample = samples.value(it.key()).toArray();
            // Names ending in _total must be counters, all others gauges.
            EXPECT_EQ(sample.at(0).toString(), it.key().endsWith("_total") ? "counter" : "gauge") << it.key().toStdString();
            EXPECT_DOUBLE_EQ(sample.at(1).toDouble(), it.value()) << it.key().toStdString();
        }
    }
}

TEST_F(HistoryReportsTest, ByHourPrintsTheGroupedTable)
{
    // Four records: two verified at hour 21 (85.449 and 12.551 Mbps), one verified at hour 9
    // (38.147) and one unverified at hour 23.
    writeHistory({kFast, kSlow, kUnverified, QStringLiteral("2022/07/09 (土) 21:40:00,h,1,byte,1.000,Kbps,12.551,Mbps,0")});
    const ProcessRun json = cli({"history", "--by-hour", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonObject table = QJsonDocument::fromJson(json.out).object();
    // Hour 9's median of 38.147 is below hour 21's median of 49.0, the mean of its two values, so
    // 9 is the slowest hour.
    EXPECT_EQ(table.value("slowest_hour").toInt(-1), 9);
    EXPECT_EQ(table.value("verified").toInt(), 3);
    EXPECT_EQ(table.value("unverified").toInt(), 1);
    const QJsonArray hours = table.value("hours").toArray();
    // One entry for every hour of the day, empty hours included.
    ASSERT_EQ(hours.size(), 24);
    EXPECT_EQ(hours.at(21).toObject(), (QJsonObject{{"hour", 21}, {"count", 2}, {"unverified", 0},
                                                    {"median_mbps", 49.0}, {"lowest_mbps", 12.551},
                                                    {"highest_mbps", 85.449}}));
    EXPECT_EQ(hours.at(23).toObject().value("unverified").toInt(), 1);
    EXPECT_TRUE(hours.at(23).toObject().value("median_mbps").isNull()) << "a ? record gives no figure";

    const ProcessRun text = cli({"history", "--by-hour"});
    ASSERT_EQ(text.exitCode, 0);
    const QStringList rows = QString::fromUtf8(text.out).split('\n', Qt::SkipEmptyParts);
    // A header, 24 hour rows and a summary line, so row i + 1 holds hour i.
    ASSERT_EQ(rows.size(), 26) << text.out.toStdString();
    EXPECT_EQ(rows.at(22).simplified().toStdString(), "21時台 2 49.000 12.551 85.449 0");
    // The arrow marks the slowest hour.
    EXPECT_EQ(rows.at(10).simplified().toStdString(), "9時台 1 38.147 38.147 38.147 0 ←");
    // An hour without records shows a count of 0 and dashes for its figures.
    EXPECT_EQ(rows.at(1).simplified().toStdString(), "0時台 0 - - - 0");
    EXPECT_EQ(rows.last().toStdString(), "中央値が最も低い時間帯：9時台　集計3件　測定不能1件は除外");
}

TEST_F(HistoryReportsTest, ReportOptionsThatDoNotGoTogetherAreUsageErrors)
{
    for (const QStringList& args : QList<QStringList>{{"history", "--by-hour", "--csv"},
                                                      {"history", "--openmetrics", "--json"},
                                                      {"history", "--openmetrics", "--by-hour"}}) {
        const ProcessRun r = cli(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    // No history was written and SetUp creates nothing, so the home must still be empty after the
    // refused calls.
    EXPECT_TRUE(QDir(home.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot)) << "nothing written";
}
