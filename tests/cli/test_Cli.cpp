#include "../testsupport/LocalServer.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct CliResult
{
    int exitCode = -1;
    QString out;
    QString err;
};

class CliTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server = std::make_unique<LocalServer>();
        ASSERT_TRUE(server->start()) << server->errorText().toStdString();
    }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        const CliResult set = cli({"servers", "--list", server->httpsUrl(""), "--testfile", server->httpUrl(""),
                                   "--ca", server->caFile()});
        ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    }

    QProcess* start(const QStringList& args)
    {
        auto* process = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", home.path());
        process->setProcessEnvironment(env);
        process->start(KESTRIN_CLI_BIN, args);
        return process;
    }

    static CliResult finish(QProcess* process)
    {
        process->waitForFinished(120000);
        CliResult r{process->exitCode(), QString::fromUtf8(process->readAllStandardOutput()),
                    QString::fromUtf8(process->readAllStandardError())};
        delete process;
        return r;
    }

    CliResult cli(const QStringList& args) { return finish(start(args)); }

    static std::unique_ptr<LocalServer> server;
    QTemporaryDir home;
};
std::unique_ptr<LocalServer> CliTest::server;

TEST_F(CliTest, MeasureJsonAppendsToTheHistoryAndSetsTheBest)
{
    // Paced: the whole-millisecond timer must see a duration.
    const CliResult r = cli({"measure", server->httpsUrl("/ksts/rate=400000000/size/5000000.jpg"), "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(o.value("size").toInteger(), 5'000'000);
    EXPECT_TRUE(o.value("verified").toBool());
    EXPECT_EQ(o.value("domain").toString(), QString("127.0.0.1:%1").arg(server->httpsPort()));
    EXPECT_GT(o.value("mbps").toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(o.value("kbps").toDouble(), o.value("mbps").toDouble() * 1024);

    const CliResult history = cli({"history"});
    EXPECT_EQ(history.out.trimmed(), o.value("line").toString());
    const CliResult best = cli({"best"});
    EXPECT_TRUE(best.out.startsWith(o.value("line").toString().section(',', 0, 0))) << best.out.toStdString();
}

TEST_F(CliTest, FixedTargetByNameAndFigureTexts)
{
    const CliResult r = cli({"measure", "Suite  28MB"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("ファイルサイズ：28000000 バイト")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(" Mbps"));
}

TEST_F(CliTest, RefusedAndFailedRunsExitNonZeroWithTheMessage)
{
    const std::pair<QString, QString> cases[] = {
        {"", "測定URLに何も入力されていません。"},
        {"No such target", "固定の測定先が変更されている可能性があります。ケストリンの再起動を行ってください。"},
        {server->httpUrl("/ksts/size/10.gif"), "測定が出来ないファイルを指定しています。"},
        {server->httpUrl("/ksts/nohead/nnn28.jpg"), "データ取得に失敗しました。"},
        {server->httpUrl("/ksts/getstatus=404/nnn28.jpg"), "測定に失敗しました。"},
    };
    for (const auto& [target, message] : cases) {
        const CliResult r = cli({"measure", target});
        EXPECT_NE(r.exitCode, 0) << target.toStdString();
        // The message first; a failed request adds its cause on the next line.
        EXPECT_EQ(r.err.section('\n', 0, 0), message) << target.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_TRUE(cli({"measure", server->httpUrl("/ksts/getstatus=404/nnn28.jpg")}).err.contains("404"));
    EXPECT_TRUE(cli({"history"}).out.isEmpty()) << "no line for a run that did not complete";
}

TEST_F(CliTest, TwoMeasurementsAtTheSameMomentKeepBothLines)
{
    const QString url = server->httpUrl("/ksts/rate=200000000/size/5000000.jpg");
    for (int round = 0; round < 3; ++round) {
        QProcess* a = start({"measure", url});
        QProcess* b = start({"measure", url});
        EXPECT_EQ(finish(a).exitCode, 0);
        EXPECT_EQ(finish(b).exitCode, 0);
    }
    const QStringList lines = cli({"history"}).out.split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 6);
}

TEST_F(CliTest, TargetsListsTheServersList)
{
    ASSERT_TRUE(server->control("/_control/urllist", QString("名前 A , %1 , extra\r\nno comma here\r\n")
                                                         .arg(server->httpUrl("/ksts/nnn50.jpg"))
                                                         .toUtf8()));
    const CliResult r = cli({"targets"});
    ASSERT_TRUE(server->control("/_control/urlmode", "reset"));
    EXPECT_EQ(r.out, QString("名前 A\t%1\n").arg(server->httpUrl("/ksts/nnn50.jpg")));
}

} // namespace
