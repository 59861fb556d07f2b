#include "../testsupport/ServerSuite.h"
#include "../testsupport/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct UnitRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// The scheduled measurement as the user manager would start it: the service's own ExecStart line,
// its Environment= defaults and its environment file, in a home of the test's own.
class MeasureUnitTest : public ServerSuite
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        env.insert("XDG_DATA_HOME", home.filePath(".local/share"));
        env.insert("XDG_RUNTIME_DIR", home.path());
        const QString text = QString::fromUtf8(testfiles::readAll(KESTRIN_UNITS_DIR "/kestrin-measure.service"));
        ASSERT_FALSE(text.isEmpty());
        for (const QString& line : text.split('\n')) {
            const QString key = line.section('=', 0, 0);
            const QString value = line.section('=', 1);
            if (key == "ExecStart")
                execStart = value;
            else if (key == "EnvironmentFile")
                environmentFile = value;
            else if (key == "Environment")
                defaults << value;
        }
        ASSERT_FALSE(execStart.isEmpty());
        // The unit's specifiers for a user manager: %E the configuration folder, %h the home.
        environmentFile.replace("%E", env.value("XDG_CONFIG_HOME")).replace("%h", home.path());
        if (environmentFile.startsWith('-'))
            environmentFile.remove(0, 1);
    }

    // The documented place of the target.
    void setTarget(const QString& target)
    {
        ASSERT_EQ(environmentFile, home.filePath(".config/kestrin/measure.env"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(environmentFile).path()));
        ASSERT_TRUE(testfiles::writeAll(environmentFile, "# the line to watch\nKESTRIN_TARGET=" + target.toUtf8() + "\n"));
    }

    UnitRun run(const QString& program, const QStringList& args) const
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, args);
        process.waitForFinished(120000);
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }

    // ExecStart= split as systemd does for these words: "${NAME}" alone is one argument, whatever
    // blanks the value holds.
    UnitRun runService() const
    {
        QMap<QString, QString> vars;
        QStringList assignments = defaults;
        for (const QString& line : QString::fromUtf8(testfiles::readAll(environmentFile)).split('\n')) {
            if (!line.startsWith('#') && line.contains('='))
                assignments << line;
        }
        for (const QString& assignment : assignments)
            vars.insert(assignment.section('=', 0, 0), assignment.section('=', 1));
        QStringList words = execStart.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
        EXPECT_EQ(words.value(0), "kestrin-cli") << "found in the bin folder the package installs to";
        for (QString& word : words) {
            const QRegularExpressionMatch m = QRegularExpression("^\\$\\{(\\w+)\\}$").match(word);
            if (m.hasMatch())
                word = vars.value(m.captured(1));
        }
        return run(KESTRIN_CLI_BIN, words.mid(1));
    }

    QStringList history() const { return run(KESTRIN_CLI_BIN, {"history"}).out.split('\n', Qt::SkipEmptyParts); }

    QTemporaryDir home;
    QProcessEnvironment env;
    QString execStart;
    QString environmentFile;
    QStringList defaults;
};

} // namespace

TEST_F(MeasureUnitTest, MeasuresTheConfiguredTargetIntoTheHomesHistory)
{
    // A fixed target's name has blanks in it: it must reach kestrin-cli as one argument.
    const UnitRun set = run(KESTRIN_CLI_BIN, {"servers", "--list", server->httpsUrl(""), "--testfile",
                                              server->httpUrl(""), "--ca", server->caFile(), "--quiet"});
    ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    setTarget("Suite  28MB");
    const UnitRun measured = runService();
    EXPECT_EQ(measured.exitCode, 0) << measured.err.toStdString();
    EXPECT_TRUE(measured.out.isEmpty()) << "--quiet: nothing for the journal but errors";
    const QStringList lines = history();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(QString(",127.0.0.1:%1,28000000,byte,").arg(server->httpPort())))
        << lines.first().toStdString();

    // A failing run tells its cause on stderr, which the journal keeps, and stores nothing.
    setTarget(server->httpUrl("/ksts/getstatus=404/nnn28.jpg"));
    const UnitRun failed = runService();
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.err.section('\n', 0, 0), "測定に失敗しました。") << failed.err.toStdString();
    EXPECT_TRUE(failed.err.contains("404")) << failed.err.toStdString();
    EXPECT_EQ(history(), lines);

    // Without a target the journal says so.
    ASSERT_TRUE(QFile::remove(environmentFile));
    const UnitRun unset = runService();
    EXPECT_EQ(unset.exitCode, 1);
    EXPECT_EQ(unset.err.section('\n', 0, 0), "測定URLに何も入力されていません。") << unset.err.toStdString();
    EXPECT_EQ(history(), lines);
}
