#include "app/FileMeasurementStore.h"
#include "app/SettingsFile.h"
#include "measure/MeasurementRun.h"
#include "support/IniFile.h"

#include "../testsupport/EventLoop.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr char kSaverEnv[] = "KESTRIN_TEST_SETTINGS_SAVER";
constexpr int kSavesPerProcess = 150;

QString iniIn(const QString& folder)
{
    return QDir(folder).filePath("Kestrin.ini");
}

QString lockIn(const QString& folder)
{
    return QDir(folder).filePath(".lock");
}

} // namespace

// Only runs as a child of the test below: every save adds one key of its own section, so a
// save that started from a file read before the other process's save shows as a missing key.
TEST(SettingsSaverChild, DISABLED_SaveOwnKeysInALoop)
{
    const QStringList args = QString::fromLocal8Bit(std::getenv(kSaverEnv)).split('|');
    ASSERT_EQ(args.size(), 2);
    const SettingsFile file(iniIn(args[0]), lockIn(args[0]));
    for (int n = 0; n < kSavesPerProcess; ++n) {
        const Status saved = file.update([&](IniFile& ini) {
            ini.writeString(args[1], QString::number(n), QString::number(n));
            return true;
        });
        if (!saved)
            std::_Exit(3);
    }
}

// The window and a scheduled command-line run save at the same moment: neither loses the
// other's keys.
TEST(SettingsFilePromise, TwoProcessesSavingDifferentKeysLoseNoUpdate)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString sections[] = {"WINDOW", "CLI"};
    QProcess processes[2];
    for (int i = 0; i < 2; ++i) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kSaverEnv, dir.path() + "|" + sections[i]);
        processes[i].setProcessEnvironment(env);
        processes[i].start("/proc/self/exe", {"--gtest_filter=SettingsSaverChild.DISABLED_SaveOwnKeysInALoop",
                                              "--gtest_also_run_disabled_tests"});
    }
    for (QProcess& p : processes) {
        ASSERT_TRUE(p.waitForFinished(120000));
        ASSERT_EQ(p.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
    }

    const Result<IniFile> ini = SettingsFile(iniIn(dir.path())).read();
    ASSERT_TRUE(ini.ok()) << ini.error().message.toStdString();
    for (const QString& section : sections) {
        QStringList missing;
        for (int n = 0; n < kSavesPerProcess; ++n) {
            if (ini.value().readString(section, QString::number(n)) != QString::number(n))
                missing << QString::number(n);
        }
        EXPECT_TRUE(missing.isEmpty()) << section.toStdString() << " lost: " << missing.join(' ').toStdString();
    }
}

// "Equal replaces" end to end: a result as fast as the stored best, arriving through the
// store, becomes the best in the settings file, whether the same store or another
// process's store (which starts from an empty best in memory) delivers it.
TEST(FileMeasurementStorePromise, EqualResultBecomesTheStoredBest)
{
    coreApplication();
    const auto measurement = [](const QString& time) {
        CompletionInput input;
        input.elapsedMs = 2000.0;
        input.announcedSize = input.receivedSize = input.sizeBefore = input.sizeAfter = 28000000;
        input.url = QStringLiteral("http://speed.example/ksts/nnn28.jpg");
        input.dateText = QStringLiteral("2024/03/01 (金) ") + time;
        return input;
    };
    for (const bool sameStore : {true, false}) {
        SCOPED_TRACE(sameStore ? "same store" : "another process's store");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        FileMeasurementStore first(HistoryStore::inFolder(dir.path()), iniIn(dir.path()), lockIn(dir.path()));
        FileMeasurementStore other(HistoryStore::inFolder(dir.path()), iniIn(dir.path()), lockIn(dir.path()));
        ASSERT_TRUE(first.load());
        ASSERT_TRUE(other.load());

        const StoredResult older = storeResult(first, computeResultFigures(measurement("10:00:00")), {});
        ASSERT_TRUE(older.status.ok());
        ASSERT_EQ(older.best.dateText, measurement("10:00:00").dateText);

        FileMeasurementStore& second = sameStore ? first : other;
        const PersonalBest inMemory = sameStore ? older.best : PersonalBest{};
        const StoredResult newer = storeResult(second, computeResultFigures(measurement("11:00:00")), inMemory);
        ASSERT_TRUE(newer.status.ok());
        EXPECT_EQ(newer.best.dateText.toStdString(), measurement("11:00:00").dateText.toStdString());
        EXPECT_FALSE(second.storedBestIsFaster());

        Settings settings;
        ASSERT_TRUE(SettingsFile(iniIn(dir.path())).load(settings));
        EXPECT_EQ(settings.best.dateText.toStdString(), measurement("11:00:00").dateText.toStdString());
        EXPECT_EQ(settings.best.maxMbps, older.best.maxMbps);
    }
}
