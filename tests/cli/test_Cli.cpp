/*
 * Runs the command-line program as a child process against the suite's local test server, then
 * checks its exit codes, stdout, stderr and the files it leaves on disk. Each test gets its own
 * temporary home: startIn points XDG_DATA_HOME and XDG_RUNTIME_DIR below it, so data, settings and
 * lock files land there. SetUp first stores the server list and CA file through the "servers"
 * command, and later measurements rely on that. start and startIn launch a process, and finish
 * waits for it, collects its output and frees it, so concurrent runs can be started before any of
 * them is finished. runInPty uses forkpty and a pipe instead of QProcess to see what the program
 * draws when stderr is a terminal, and snapshot lets tests assert that a command left every file
 * untouched.
 */
#include "../testsupport/ServerSuite.h"
#include "../testsupport/TestFiles.h"

#include "history/HistoryCsv.h"
#include "support/FileLock.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cerrno>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Output of one finished run; exitCode stays -1 when the process did not end normally.
struct CliResult
{
    int exitCode = -1;
    QString out;
    QString err;
    // The raw stdout, kept next to the decoded text for byte-exact comparisons such as the CSV
    // check.
    QByteArray outBytes;
};

// What a run under a pseudo-terminal showed: the terminal (stderr, and stdout unless piped) and stdout when
// it went to a pipe.
struct PtyResult
{
    // Stays -1 when pipe or forkpty failed or the child ended by a signal; 127 means execve failed
    // in the child.
    int exitCode = -1;
    QByteArray terminal;
    QByteArray piped;
};

// Every file below `folder` with its size and modification time: what "nothing was written" compares.
QMap<QString, QString> snapshot(const QString& folder)
{
    // Keyed by path, so two snapshots compare with QMap equality: a changed size or timestamp, or
    // any added or removed entry, makes them differ. The map is empty when the folder is missing
    // or holds nothing.
    QMap<QString, QString> files;
    // Hidden entries count too, so a dot file such as the data folder's .lock shows up as a write.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        files.insert(info.filePath(), QStringLiteral("%1 %2").arg(info.size()).arg(
                                          info.lastModified().toMSecsSinceEpoch()));
    }
    return files;
}

class CliTest : public ServerSuite
{
protected:
    // Registering the servers through the program itself also creates the settings file that
    // ServersRefusesACaFileWithoutACertificate reads back; a failure here stops the test before
    // any measurement.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        const CliResult set = cli({"servers", "--list", server->httpsUrl(""), "--testfile", server->httpUrl(""),
                                   "--ca", server->caFile()});
        ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    }

    QProcess* start(const QStringList& args) { return startIn(home.path(), args); }

    // A run with its data below `base`/data.
    static QProcess* startIn(const QString& base, const QStringList& args)
    {
        // Ownership passes to the caller, which must hand the pointer to finish so the process is
        // waited for and freed.
        auto* process = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The program resolves its data and runtime folders from these two variables, which keeps
        // every run inside the given base folder.
        env.insert("XDG_DATA_HOME", base + "/data");
        env.insert("XDG_RUNTIME_DIR", base);
        process->setProcessEnvironment(env);
        process->start(KESTRIN_CLI_BIN, args);
        return process;
    }

    static CliResult finish(QProcess* process)
    {
        // Waits at most two minutes.
        process->waitForFinished(120000);
        const QByteArray out = process->readAllStandardOutput();
        // A crash reports -1, so it can never pass for exit code 0 or 1; stdout is read once and
        // kept both decoded and raw.
        CliResult r{process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1, QString::fromUtf8(out),
                    QString::fromUtf8(process->readAllStandardError()), out};
        // Ends the ownership the caller took from startIn.
        delete process;
        return r;
    }

    CliResult cli(const QStringList& args) { return finish(start(args)); }
    static CliResult cliIn(const QString& base, const QStringList& args) { return finish(startIn(base, args)); }

    // The lock file, the settings file and the versioned history folders sit below this path.
    QString dataFolder() const { return home.filePath("data/Orvane Software/Kestrin64"); }

    // kestrin-cli with stderr (and stdout unless `pipeStdout`) on a pseudo-terminal, as in an interactive shell.
    PtyResult runInPty(const QStringList& args, bool pipeStdout)
    {
        // The argument strings must outlive execve because argv only holds pointers into them;
        // everything is built before forking so the child needs no allocation.
        std::vector<std::string> strings{KESTRIN_CLI_BIN};
        for (const QString& arg : args)
            strings.push_back(arg.toStdString());
        std::vector<char*> argv;
        for (std::string& s : strings)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStrings;
        // Same data and runtime folders as startIn, turned into a raw environment array because
        // execve takes no Qt environment.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", home.path());
        for (const QString& entry : env.toStringList())
            envStrings.push_back(entry.toStdString());
        std::vector<char*> envp;
        for (std::string& s : envStrings)
            envp.push_back(s.data());
        envp.push_back(nullptr);

        PtyResult result;
        // A second channel for stdout: forkpty gives the child one terminal for all standard
        // streams, and with pipeStdout set stdout is moved onto this pipe instead.
        int pipeFds[2];
        // On failure the result keeps exitCode -1 and empty outputs.
        if (pipe(pipeFds) != 0)
            return result;
        int master = -1;
        const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            // Only async-signal-safe calls between fork and exec.
            if (pipeStdout)
                dup2(pipeFds[1], STDOUT_FILENO);
            close(pipeFds[0]);
            close(pipeFds[1]);
            execve(argv[0], argv.data(), envp.data());
            // Reached only if execve failed; _exit skips the copied parent's atexit handlers and
            // stdio buffers.
            _exit(127);
        }
        // The parent closes its write end so that reading the pipe reaches end of file once the
        // child has exited; otherwise the read below would never return.
        close(pipeFds[1]);
        if (pid < 0) {
            close(pipeFds[0]);
            return result;
        }
        char buffer[4096];
        // Drains the terminal until the child's side closes; interrupted reads are retried rather
        // than taken as the end.
        for (;;) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0)
                result.terminal.append(buffer, n);
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break; // EIO once the child's side is closed
        }
        // Read only after the terminal closed; with pipeStdout false the child closed its copy at
        // once, so this read returns end of file straight away.
        for (;;) {
            const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            result.piped.append(buffer, n);
        }
        close(pipeFds[0]);
        close(master);
        int status = 0;
        // Reaping the child after both streams are drained yields its exit status and leaves no
        // zombie.
        waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    // Removed with its contents when the fixture is destroyed, so each test starts from an empty
    // data folder.
    QTemporaryDir home;
};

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
    // kbps is derived from mbps with a factor of 1024, so 10 Mbps shows as 10240 kbps.
    EXPECT_DOUBLE_EQ(o.value("kbps").toDouble(), o.value("mbps").toDouble() * 1024);

    // The phases of the GET in order; the speed comes from the body alone, never from the whole request.
    const QJsonObject t = o.value("timings").toObject();
    for (const char* key : {"name_lookup", "connect", "tls", "first_byte", "body", "total"}) {
        EXPECT_TRUE(t.value(key).isDouble()) << key;
        EXPECT_GE(t.value(key).toDouble(), 0.0) << key;
    }
    // Phase times are cumulative from the start of the request, so each must be at least the one
    // before it.
    EXPECT_LE(t.value("name_lookup").toDouble(), t.value("connect").toDouble());
    EXPECT_LT(t.value("connect").toDouble(), t.value("tls").toDouble()) << "a TLS handshake takes time";
    EXPECT_LE(t.value("tls").toDouble(), t.value("first_byte").toDouble());
    EXPECT_LE(t.value("first_byte").toDouble(), t.value("total").toDouble());
    // body is total minus first_byte, within 0.01 ms for rounding.
    EXPECT_NEAR(t.value("body").toDouble(), t.value("total").toDouble() - t.value("first_byte").toDouble(), 0.01);
    EXPECT_GT(t.value("body").toDouble(), 0.0);
    // elapsed_ms may exceed the total by up to one millisecond, the grain of the whole-millisecond
    // timer.
    EXPECT_LE(o.value("elapsed_ms").toDouble(), t.value("total").toDouble() + 1.0);

    const CliResult history = cli({"history"});
    // After a single measurement the history holds exactly the line the JSON reported.
    EXPECT_EQ(history.out.trimmed(), o.value("line").toString());
    const CliResult best = cli({"best"});
    // The best record begins with the first comma field of that line, since the only run is also
    // the fastest.
    EXPECT_TRUE(best.out.startsWith(o.value("line").toString().section(',', 0, 0))) << best.out.toStdString();
}

TEST_F(CliTest, PasswordInTheUrlIsNeitherPrintedNorStored)
{
    QString url = server->httpUrl("/ksts/rate=400000000/size/1000000.jpg");
    // A user name and password with a comma in it; no part of the password may reach stdout or the
    // stored history, and the domain keeps only host and port.
    url.replace("http://", "http://someone:se,cret@");
    const CliResult r = cli({"measure", url, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("cret")) << r.out.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(o.value("domain").toString(), QString("127.0.0.1:%1").arg(server->httpPort()));
    const CliResult history = cli({"history"});
    EXPECT_FALSE(history.out.contains("cret")) << history.out.toStdString();
    // A stored line has nine comma-separated fields, so eight commas; a comma leaking from the URL
    // would add one.
    EXPECT_EQ(history.out.trimmed().count(','), 8) << "a comma in the input became a field";
}

TEST_F(CliTest, TimingsShowATlsTimeOnlyAfterAHandshake)
{
    // Plain HTTP first, then HTTPS: only the HTTPS run may show a TLS phase in the text, and in
    // JSON its tls timing is a number while plain HTTP gives JSON null.
    for (const bool https : {false, true}) {
        const QString path = "/ksts/rate=400000000/size/1000000.jpg";
        const QString url = https ? server->httpsUrl(path) : server->httpUrl(path);
        const CliResult text = cli({"measure", url});
        ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
        EXPECT_EQ(text.out.contains(", TLS "), https) << text.out.toStdString();
        const CliResult json = cli({"measure", url, "--json"});
        ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
        const QJsonValue tls = QJsonDocument::fromJson(json.out.toUtf8()).object().value("timings").toObject().value("tls");
        EXPECT_EQ(tls.isDouble(), https) << json.out.toStdString();
        EXPECT_EQ(tls.isNull(), !https) << json.out.toStdString();
    }
}

TEST_F(CliTest, FixedTargetByNameAndFigureTexts)
{
    // A fixed target chosen by its name from the server list rather than by URL; the double space
    // in the name is matched as given.
    const CliResult r = cli({"measure", "Suite  28MB"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("ファイルサイズ：28000000 バイト")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(" Mbps"));
    EXPECT_TRUE(r.out.contains("Timings (ms): name lookup ")) << r.out.toStdString();
    // QProcess gives pipes, not a terminal, so no carriage-return redraws may appear and stderr
    // stays empty.
    EXPECT_FALSE(r.out.contains('\r')) << "no progress when nothing is a terminal";
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
}

TEST_F(CliTest, RefusedAndFailedRunsExitNonZeroWithTheMessage)
{
    // Each target paired with the first stderr line expected: empty input, an unknown name, a file
    // the server marks as not measurable, a missing header, and a 404 on the GET.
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
    // The cause line of a failed request carries the HTTP status.
    EXPECT_TRUE(cli({"measure", server->httpUrl("/ksts/getstatus=404/nnn28.jpg")}).err.contains("404"));
    // None of the refused or failed runs added a history line.
    EXPECT_TRUE(cli({"history"}).out.isEmpty()) << "no line for a run that did not complete";
}

// What happens to a measured transfer after it was timed: a damaged history kept aside is news, not a
// failure; a store that cannot be made fails the run, but the figures of the transfer are still printed.
TEST_F(CliTest, StoringDecidesTheExitCodeButNeverHidesTheFigures)
{
    const QString url = server->httpUrl("/ksts/rate=400000000/size/1000000.jpg");
    // This first measurement creates the history file that is damaged next.
    ASSERT_EQ(cli({"measure", url}).exitCode, 0);
    // The version is the second word of the --version output and names the folder that holds the
    // history file.
    const QString version = cli({"--version"}).out.trimmed().section(' ', 1);
    const QString historyFile = dataFolder() + "/Ver " + version + "/Kestrin.hist";
    QByteArray bytes = testfiles::readAll(historyFile);
    ASSERT_GT(bytes.size(), 16);
    // Flips the lowest bit of one byte near the start, so the file no longer reads as a valid
    // history.
    bytes[15] = char(bytes[15] ^ 1);
    ASSERT_TRUE(testfiles::writeAll(historyFile, bytes));

    const CliResult kept = cli({"measure", url});
    EXPECT_EQ(kept.exitCode, 0) << kept.err.toStdString();
    EXPECT_TRUE(kept.out.contains(" Mbps")) << kept.out.toStdString();
    EXPECT_FALSE(kept.err.isEmpty()) << "the kept copy is told of";
    // Exactly one copy is moved aside under the damaged- suffix, while the run still exits 0.
    EXPECT_EQ(QDir(QFileInfo(historyFile).path()).entryList({"Kestrin.hist.damaged-*"}).size(), 1);

    // Holding the data folder's lock from the test process leaves the next run unable to store its
    // result.
    FileLock held;
    ASSERT_TRUE(held.lock(dataFolder() + "/.lock"));
    const CliResult busy = cli({"measure", url});
    EXPECT_NE(busy.exitCode, 0);
    // The figures still reach stdout even though storing failed; stderr names the lock file.
    EXPECT_TRUE(busy.out.contains(" Mbps")) << busy.out.toStdString() << busy.err.toStdString();
    EXPECT_TRUE(busy.err.contains(".lock")) << busy.err.toStdString();
}

TEST_F(CliTest, TwoMeasurementsAtTheSameMomentKeepBothLines)
{
    const QString url = server->httpUrl("/ksts/rate=200000000/size/5000000.jpg");
    // Both processes are started before either is waited for, so they measure and store at the
    // same time; three rounds give six lines, and any lost write shows as fewer.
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
    // Replaces the server's target list with one good line, padded with spaces and carrying an
    // extra third field, and one line without a comma.
    ASSERT_TRUE(server->control("/_control/urllist", QString("名前 A , %1 , extra\r\nno comma here\r\n")
                                                         .arg(server->httpUrl("/ksts/nnn50.jpg"))
                                                         .toUtf8()));
    const CliResult r = cli({"targets"});
    // Resets the list right after the call, before any check can end the test.
    ASSERT_TRUE(server->control("/_control/urlmode", "reset"));
    // One line per target: the trimmed name, a tab and the URL; the extra field and the comma-less
    // line are dropped.
    EXPECT_EQ(r.out, QString("名前 A\t%1\n").arg(server->httpUrl("/ksts/nnn50.jpg")));
}

TEST_F(CliTest, UsageErrorsExitTwoAndCreateNoFiles)
{
    const QString url = server->httpUrl("/ksts/nnn28.jpg");
    // Missing or surplus arguments, unknown commands and options, a missing, zero or non-numeric
    // timeout, conflicting report formats and incomplete server settings.
    const QList<QStringList> cases = {
        {},
        {"bogus"},
        {"--bogus"},
        {"measure"},
        {"measure", url, url},
        {"measure", url, "--bogus"},
        {"measure", url, "--timeout"},
        {"measure", url, "--timeout", "0"},
        {"measure", url, "--timeout", "soon"},
        {"history", "--json", "--csv"},
        {"history", "--xml"},
        {"best", "extra"},
        {"targets", "--json"},
        {"servers"},
        {"servers", "--list"},
        {"servers", "--list", "--ca", server->caFile()},
        {"servers", "--bogus", "x"},
        {"env", "--xml"},
    };
    // A home where SetUp registered nothing, so any file a usage error created would show in the
    // snapshot.
    QTemporaryDir fresh;
    for (const QStringList& args : cases) {
        const CliResult r = cliIn(fresh.path(), args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("usage: kestrin-cli")) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << args.join(' ').toStdString();
    }
    EXPECT_TRUE(snapshot(fresh.path()).isEmpty()) << snapshot(fresh.path()).keys().join(' ').toStdString();
}

TEST_F(CliTest, HelpAndVersionAnswerWithoutTouchingTheDataFolder)
{
    QTemporaryDir fresh;
    const CliResult version = cliIn(fresh.path(), {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Only the major version is checked.
    EXPECT_TRUE(version.out.startsWith("kestrin-cli 1.")) << version.out.toStdString();

    const CliResult help = cliIn(fresh.path(), {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* command : {"measure", "history", "best", "targets", "servers", "env"}) {
        EXPECT_TRUE(help.out.contains(QString("kestrin-cli %1").arg(command))) << command;
        // Help after a command wins over its other arguments, even incomplete ones.
        const CliResult one = cliIn(fresh.path(), {command, "--help", "--timeout"});
        EXPECT_EQ(one.exitCode, 0) << command;
        EXPECT_TRUE(one.out.startsWith(QString("usage: kestrin-cli %1").arg(command))) << one.out.toStdString();
        EXPECT_TRUE(one.out.contains("Exit status: 0 success, 1 failed or refused run, 2 usage error"));
    }
    EXPECT_TRUE(snapshot(fresh.path()).isEmpty());
}

TEST_F(CliTest, ReadingCommandsWriteNothing)
{
    const QString version = cli({"--version"}).out.trimmed().section(' ', 1);
    // A plain history left by an older version: the window would convert it, reading must not.
    const QString versionFolder = dataFolder() + "/Ver " + version;
    ASSERT_TRUE(QDir().mkpath(versionFolder));
    // A BOM and CR LF line ends as an older version wrote them; history --json must give back the
    // bare lines.
    ASSERT_TRUE(testfiles::writeAll(versionFolder + "/Kestrin.tmp", "\xEF\xBB\xBF" "line one\r\nline two\r\n"));

    // Size and modification time of every file before the reading commands, compared after them.
    const QMap<QString, QString> before = snapshot(home.path());
    const CliResult history = cli({"history", "--json"});
    EXPECT_EQ(history.exitCode, 0) << history.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(history.outBytes).array(), (QJsonArray{"line one", "line two"}));
    for (const QStringList& args : QList<QStringList>{{"history"}, {"history", "--csv"}, {"history", "--by-hour"},
                                                      {"history", "--openmetrics"}, {"best"}, {"targets"},
                                                      {"env"}, {"env", "--json"}})
        EXPECT_EQ(cli(args).exitCode, 0) << args.join(' ').toStdString();
    EXPECT_EQ(snapshot(home.path()), before);

    // Nor in a home where Kestrin never ran.
    QTemporaryDir fresh;
    // In an empty home, reading commands still exit 0 and create no data folder.
    for (const QStringList& args : QList<QStringList>{{"history"}, {"best"}, {"env"}})
        EXPECT_EQ(cliIn(fresh.path(), args).exitCode, 0) << args.join(' ').toStdString();
    EXPECT_TRUE(snapshot(fresh.path()).isEmpty()) << snapshot(fresh.path()).keys().join(' ').toStdString();
}

TEST_F(CliTest, HistoryCsvIsTheSpreadsheetFileByteForByte)
{
    ASSERT_EQ(cli({"measure", server->httpUrl("/ksts/rate=400000000/size/2000000.jpg")}).exitCode, 0);
    // A failed run exits 1 and must add no line, leaving exactly one.
    ASSERT_EQ(cli({"measure", server->httpUrl("/ksts/nohead/nnn28.jpg")}).exitCode, 1);
    const QStringList lines = cli({"history"}).out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);

    const CliResult csv = cli({"history", "--csv"});
    EXPECT_EQ(csv.exitCode, 0);
    // Matches the bytes HistoryCsv::document builds from the same history lines, BOM included.
    EXPECT_EQ(csv.outBytes, HistoryCsv::document(lines));
    EXPECT_TRUE(csv.outBytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(csv.outBytes.count("\r\n"), 2) << "header and one row, CR LF kept";

    const CliResult json = cli({"history", "--json"});
    EXPECT_EQ(QJsonDocument::fromJson(json.outBytes).array(), QJsonArray::fromStringList(lines));
}

TEST_F(CliTest, ProgressIsDrawnOnATerminalOnly)
{
    // About two seconds: long enough for several redraws.
    const QString url = server->httpUrl("/ksts/rate=40000000/size/10000000.jpg");

    // stderr on the terminal, stdout on the pipe.
    const PtyResult shown = runInPty({"measure", url}, true);
    ASSERT_EQ(shown.exitCode, 0) << shown.terminal.toStdString();
    const QString terminal = QString::fromUtf8(shown.terminal);
    EXPECT_TRUE(terminal.contains(" / 10.0 MB ")) << terminal.toStdString();
    EXPECT_TRUE(terminal.contains("%  ")) << terminal.toStdString();
    EXPECT_TRUE(terminal.contains(" Mbps  ")) << terminal.toStdString();
    EXPECT_TRUE(terminal.contains(" left")) << terminal.toStdString();
    // Carriage returns not followed by a line feed are redraws of the progress line; the terminal
    // turns each newline into CR LF, which is why those are subtracted.
    const qsizetype redraws = terminal.count("\r") - terminal.count("\r\n");
    EXPECT_GE(redraws, 5);
    // About two seconds at ten redraws a second gives about 20, and 40 leaves room for a slower
    // transfer.
    EXPECT_LE(redraws, 40) << "at most ten redraws a second";
    EXPECT_TRUE(terminal.endsWith("\r\033[K")) << "the line is cleared at the end";
    // The figures went to the pipe, untouched by the progress line.
    EXPECT_TRUE(shown.piped.contains("ファイルサイズ：10000000 バイト"));
    EXPECT_FALSE(shown.piped.contains('\r'));

    // With either option nothing is drawn on the terminal; --json still prints one JSON object to
    // the pipe, --quiet prints nothing.
    for (const char* option : {"--json", "--quiet"}) {
        const PtyResult silent = runInPty({"measure", url, option}, true);
        EXPECT_EQ(silent.exitCode, 0) << option;
        EXPECT_TRUE(silent.terminal.isEmpty()) << option << ": " << silent.terminal.toStdString();
        if (QByteArray(option) == "--json")
            EXPECT_TRUE(QJsonDocument::fromJson(silent.piped).isObject()) << silent.piped.toStdString();
        else
            EXPECT_TRUE(silent.piped.isEmpty());
    }

    // Everything on the terminal with --json: one clean JSON line, nothing drawn around it.
    const PtyResult json = runInPty({"measure", url, "--json"}, false);
    EXPECT_EQ(json.exitCode, 0);
    // No erase sequence may be written at any point, including the end.
    EXPECT_FALSE(json.terminal.contains("\033[K"));
    EXPECT_TRUE(QJsonDocument::fromJson(json.terminal.trimmed()).isObject()) << json.terminal.toStdString();
}

TEST_F(CliTest, TimeoutEndsARunThatWouldNotEndAndStoresNothing)
{
    // Paced far below the size: the body would take minutes whether or not its end is ever sent.
    const QStringList urls = {server->httpUrl("/ksts/rate=800000/endless/nnn28.jpg"),
                              server->httpUrl("/ksts/trickle=2000/nnn28.jpg")};
    for (const QString& url : urls) {
        // Wall-clock limit: 20 s leaves room for process start and teardown beyond the 1.5 s
        // timeout.
        QElapsedTimer clock;
        clock.start();
        const CliResult r = cli({"measure", url, "--timeout", "1.5"});
        EXPECT_LT(clock.elapsed(), 20000) << url.toStdString();
        EXPECT_EQ(r.exitCode, 1) << url.toStdString();
        EXPECT_EQ(r.err.section('\n', 0, 0), "測定に失敗しました。") << r.err.toStdString();
        // The cause on the line after the message names the time-out.
        EXPECT_TRUE(r.err.section('\n', 1).contains("time-out")) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    // Neither timed-out run stored a line, so best has no record to show.
    EXPECT_TRUE(cli({"history"}).out.isEmpty());
    EXPECT_TRUE(cli({"best"}).out.startsWith("自己最速記録はありません。"));
}

TEST_F(CliTest, ServersRefusesACaFileWithoutACertificate)
{
    // Written by SetUp, so it must exist and be non-empty before the refused calls.
    const QString settingsFile = dataFolder() + "/Kestrin.ini";
    const QByteArray before = testfiles::readAll(settingsFile);
    ASSERT_FALSE(before.isEmpty());

    const QString notCertificate = home.filePath("notes.pem");
    // A PEM frame whose content is not base64 at all.
    ASSERT_TRUE(testfiles::writeAll(notCertificate,
                                    "-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n"));
    const QString empty = home.filePath("empty.pem");
    ASSERT_TRUE(testfiles::writeAll(empty, {}));

    // Each bad CA path paired with the cause expected on the second stderr line.
    const std::pair<QString, QString> cases[] = {
        {home.filePath("missing.pem"), "no such file"},
        {home.path(), "is a folder"},
        {notCertificate, "no certificate"},
        {empty, "no certificate"},
    };
    for (const auto& [file, cause] : cases) {
        // The URL list itself is valid, so the refusal can only come from the CA file.
        const CliResult r = cli({"servers", "--list", "https://elsewhere.example", "--ca", file});
        EXPECT_EQ(r.exitCode, 1) << file.toStdString();
        EXPECT_EQ(r.err.section('\n', 0, 0), "The CA file was not set: it must hold a PEM certificate.");
        EXPECT_TRUE(r.err.section('\n', 1).contains(cause)) << r.err.toStdString();
    }
    EXPECT_EQ(testfiles::readAll(settingsFile), before) << "a refused call changes no setting, not even the good ones";
}

TEST_F(CliTest, EnvPrintsTheReportAndTheFacts)
{
    const CliResult report = cli({"env"});
    EXPECT_EQ(report.exitCode, 0) << report.err.toStdString();
    // The text report has at least three non-empty lines.
    EXPECT_GE(report.out.split('\n', Qt::SkipEmptyParts).size(), 3) << report.out.toStdString();

    const CliResult json = cli({"env", "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonObject facts = QJsonDocument::fromJson(json.outBytes).object();
    for (const char* key : {"os", "cpu", "memory_bytes", "adapters"})
        EXPECT_TRUE(facts.contains(key)) << key << ": " << json.out.toStdString();
}

} // namespace
