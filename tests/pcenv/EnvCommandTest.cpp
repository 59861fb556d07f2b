/*
 * Runs the env command end to end against a fake facts source and temporary settings and report
 * files, capturing what it writes to standard output and error. Each test lays down files through
 * write, calls run, then checks the exit code and the captured text: 0 with a report, 1 when the
 * saved report cannot be read, 2 for a bad argument. The cases are the first-time template,
 * refreshing a saved report, switching the processor read off, the JSON form and the two failure
 * paths.
 */
#include "cli/EnvCommand.h"
#include "pcenv/PcFacts.h"

#include "../testsupport/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Seven full-width spaces; the LAN board entry continues on following lines that start with this
// marker.
const QString kMarker = QStringLiteral("　　　　　　　");

class FixedFacts : public PcFactsSource
{
public:
    // Returns fixed facts, with the processor fields only when asked, and records whether they
    // were asked for, so a test can check that a setting turned the read off.
    PcFacts read(bool withProcessor) const override
    {
        processorRead = withProcessor;
        PcFacts facts;
        facts.os = QStringLiteral("Debian GNU/Linux 12 (bookworm)   (Kernel 6.1.0-18-amd64)  [x64(64bit)]");
        facts.osCode = 33;
        facts.currentSystem = true;
        if (withProcessor) {
            facts.cpuName = QStringLiteral("Intel(R) Xeon(R) Processor");
            facts.cores = 2;
            facts.logicalProcessors = 2;
        }
        // 24 GiB, which the memory line shows as 24,576 MB (24 GB): 24,576.5 and 24.5 both round
        // to their even neighbour.
        facts.memoryBytes = 25769803776;
        NetworkAdapter wired;
        wired.name = QStringLiteral("eth0");
        wired.description = QStringLiteral("Red Hat, Inc. Virtio network device");
        wired.hardwareAddress = QByteArray::fromHex("525400123456");
        wired.ipAddress = QStringLiteral("192.0.2.10");
        wired.subnetMask = QStringLiteral("255.255.255.0");
        wired.gateway = QStringLiteral("192.0.2.1");
        wired.dnsServers = {QStringLiteral("192.0.2.53")};
        NetworkAdapter wireless;
        wireless.name = QStringLiteral("wlan0");
        wireless.description = QStringLiteral("wlan0");
        // Type 71 is what makes an adapter wireless in the LAN board line; the other adapter keeps
        // the default type and is listed as wired.
        wireless.type = 71;
        facts.adapters = {wired, wireless};
        facts.tuning.interfaceMtu = QStringLiteral("1500");
        facts.tuning.globalWindow = QStringLiteral("4096 131072 6291456");
        facts.tuning.receiveBuffer = QStringLiteral("212992");
        facts.tuning.sendBuffer = QStringLiteral("212992");
        return facts;
    }

    // Mutable because read is const.
    mutable bool processorRead = false;
};

class EnvCommandTest : public testing::Test
{
protected:
    // Both paths point into the temporary folder, so no test touches a real settings file or
    // report, and neither file exists until a test writes it.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_paths.settingsFile = m_dir.filePath(QStringLiteral("Kestrin.ini"));
        m_paths.pcDatFile = m_dir.filePath(QStringLiteral("PC.DAT"));
    }

    void write(const QString& path, const QByteArray& bytes)
    {
        ASSERT_TRUE(testfiles::writeAll(path, bytes));
    }

    // The buffers are cleared first so each run is checked alone; the streams are local, so their
    // destructors flush into m_out and m_err as this returns.
    int run(const QStringList& args)
    {
        m_out.clear();
        m_err.clear();
        QTextStream out(&m_out);
        QTextStream err(&m_err);
        return runEnvCommand(args, out, err, m_paths, m_source);
    }

    QTemporaryDir m_dir;
    EnvPaths m_paths;
    FixedFacts m_source;
    QString m_out;
    QString m_err;
};

TEST_F(EnvCommandTest, firstTimeTemplateOneLinePerLine)
{
    // With no saved report the whole template is printed with plain newline line ends, the LAN
    // board entry taking two lines.
    ASSERT_EQ(run({}), 0);
    EXPECT_EQ(m_out,
              QStringLiteral("OS ：Debian GNU/Linux 12 (bookworm)   (Kernel 6.1.0-18-amd64)  [x64(64bit)]\n"
                             "CPU ：Intel(R) Xeon(R) Processor ( コア数 : 2 コア ( 論理コア数 : 2 コア ) )\n"
                             "メモリ容量 ：24,576 MB (24 GB)\n"
                             "ルータ ：\n"
                             "セキュリティーソフト ：\n"
                             "MTU値 ：\n"
                             "RWIN値 ：\n"
                             "LANボード ：Red Hat, Inc. Virtio network device (有線)\n") +
                  kMarker +
                  QStringLiteral("wlan0 (無線)\n"
                                 "ネットワーク接続方法 ：有線・無線(Wi-Fi)\n"
                                 "マシン形式 ：デスクトップ・ノート\n"));
    EXPECT_EQ(m_err, QString());
    EXPECT_FALSE(QFile::exists(m_paths.settingsFile)); // reading never writes
    EXPECT_FALSE(QFile::exists(m_paths.pcDatFile));
}

TEST_F(EnvCommandTest, savedReportIsRefreshedAndKeepsTheUsersLines)
{
    // A saved report with CRLF line ends; its router and MTU lines carry the user's values, and it
    // has no memory, security or RWIN line.
    const QByteArray saved = "\xEF\xBB\xBFOS \xEF\xBC\x9A"
                             "old\r\n"
                             "CPU \xEF\xBC\x9A"
                             "old\r\n"
                             "\xE3\x83\xAB\xE3\x83\xBC\xE3\x82\xBF \xEF\xBC\x9A"
                             "RT-500KI\r\n"
                             "MTU\xE5\x80\xA4 \xEF\xBC\x9A"
                             "1454\r\n"
                             "LAN\xE3\x83\x9C\xE3\x83\xBC\xE3\x83\x89 \xEF\xBC\x9A"
                             "old (\xE6\x9C\x89\xE7\xB7\x9A)\r\n"
                             "\xE6\x90\x8D\xE5\xA4\xB1 \xEF\xBC\x9A"
                             "30dB\r\n";
    write(m_paths.pcDatFile, saved);
    ASSERT_EQ(run({}), 0);
    // The saved lines come back in their order with newlines: the router value stays, MTU takes
    // the system's 1500, the LAN board entry expands to both adapters, the last saved line is
    // dropped and no missing template line is added.
    EXPECT_EQ(m_out,
              QStringLiteral("OS ：Debian GNU/Linux 12 (bookworm)   (Kernel 6.1.0-18-amd64)  [x64(64bit)]\n"
                             "CPU ：Intel(R) Xeon(R) Processor ( コア数 : 2 コア ( 論理コア数 : 2 コア ) )\n"
                             "ルータ ：RT-500KI\n"
                             "MTU値 ：1500\n"
                             "LANボード ：Red Hat, Inc. Virtio network device (有線)\n") +
                  kMarker + QStringLiteral("wlan0 (無線)\n"));
}

TEST_F(EnvCommandTest, cpuInfoSetSkipsTheProcessor)
{
    // CPUINFO=1 under [COMMON] stops the processor from being read; the CPU line then keeps only
    // its label.
    write(m_paths.settingsFile, "\xEF\xBB\xBF[COMMON]\r\nCPUINFO=1\r\n");
    ASSERT_EQ(run({}), 0);
    EXPECT_FALSE(m_source.processorRead);
    EXPECT_TRUE(m_out.contains(QStringLiteral("\nCPU ：\n")));
}

TEST_F(EnvCommandTest, jsonCarriesTheRawFacts)
{
    // The JSON form carries the unformatted facts rather than report lines: the hardware address
    // as dash-separated hex, and null where the facts leave a value empty, such as the wireless
    // adapter's address and the interface window.
    ASSERT_EQ(run({QStringLiteral("--json")}), 0);
    QJsonParseError error{};
    const QJsonObject json = QJsonDocument::fromJson(m_out.toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(json.value("cpu").toString(), QStringLiteral("Intel(R) Xeon(R) Processor"));
    EXPECT_EQ(json.value("cores").toInt(), 2);
    EXPECT_EQ(json.value("logical").toInt(), 2);
    EXPECT_EQ(json.value("memory_bytes").toInteger(), 25769803776);
    const QJsonArray adapters = json.value("adapters").toArray();
    ASSERT_EQ(adapters.size(), 2);
    const QJsonObject wired = adapters.at(0).toObject();
    EXPECT_EQ(wired.value("mac").toString(), QStringLiteral("52-54-00-12-34-56"));
    EXPECT_EQ(wired.value("gateway").toString(), QStringLiteral("192.0.2.1"));
    EXPECT_EQ(wired.value("dns").toArray().at(0).toString(), QStringLiteral("192.0.2.53"));
    EXPECT_EQ(adapters.at(1).toObject().value("type").toInt(), 71);
    EXPECT_TRUE(adapters.at(1).toObject().value("address").isNull());
    EXPECT_EQ(json.value("tuning").toObject().value("global_window").toString(),
              QStringLiteral("4096 131072 6291456"));
    EXPECT_TRUE(json.value("tuning").toObject().value("interface_window").isNull());
}

TEST_F(EnvCommandTest, unreadableSavedReportFailsWithItsCause)
{
    // A folder at the report's path exists but cannot be opened as a file, so the command must
    // fail rather than treat it as no saved report.
    ASSERT_TRUE(QDir().mkpath(m_paths.pcDatFile)); // exists, cannot be read as a file
    EXPECT_EQ(run({}), 1);
    EXPECT_EQ(m_out, QString());
    // Stdout stays empty; stderr starts with a fixed message line and names the path.
    EXPECT_TRUE(m_err.startsWith(QStringLiteral("PC.DAT を読み込めませんでした。\n"))) << m_err.toStdString();
    EXPECT_TRUE(m_err.contains(m_paths.pcDatFile));
}

TEST_F(EnvCommandTest, unknownArgumentIsAUsageError)
{
    // Any argument other than --json gives exit code 2 and the usage text.
    EXPECT_EQ(run({QStringLiteral("--xml")}), 2);
    EXPECT_TRUE(m_err.contains(QStringLiteral("usage: kestrin-cli env [--json]")));
}

} // namespace
