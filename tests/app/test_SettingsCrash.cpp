/*
 * Checks that settings saves survive a crash. The parent test starts a child gtest process that
 * saves two alternating complete settings states in an endless loop, kills it with SIGKILL after a
 * random delay, and then inspects the file. The file must keep its byte-order mark and a foreign
 * section written beforehand, and it must load as exactly one of the two states. The child test is
 * DISABLED, so a normal run skips it; spawnChildTest runs it by name and passes it the file path
 * through an environment variable.
 */
#include "AppTestFiles.h"

#include "../testsupport/ChildTests.h"

#include "settings/SettingsFile.h"
#include "support/IniFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Name of the environment variable that carries the settings file path to the child.
constexpr char kChildEnv[] = "KESTRIN_TEST_SETTINGS_CRASH_FILE";

// Two complete states; a file after a kill must hold exactly one of them.
Settings state(int which)
{
    // Every field differs between the two states. The parent uses historyLimit alone (111 or 222)
    // to decide which state it loaded, then compares all the other fields against that state.
    Settings s;
    s.url = which ? "http://127.0.0.1:8080/ksts/B.jpg" : "http://127.0.0.1:8080/ksts/A.jpg";
    s.historyLimit = which ? 222 : 111;
    s.imageEditor = which ? "/opt/b" : "/opt/a";
    s.stopButton = which == 1;
    // The best record holds non-ASCII date text, so the encrypted SPEED values must also survive
    // an encoding round trip.
    s.best = {which ? "2023/01/02 (月) 03:04:05" : "2022/07/07 (木) 14:05:09", which ? 2.0e5 : 1.0e5,
              which ? 195.3125 : 97.65625, which ? 7 : 3};
    return s;
}

pid_t spawnSaver(const QString& iniFile)
{
    // Runs the disabled child test by its full name, with the environment entry set to this file.
    return spawnChildTest("SettingsCrashChild.DISABLED_SaveInALoop",
                          {std::string(kChildEnv) + "=" + iniFile.toStdString()});
}

} // namespace

// Only runs as the child of the test below.
TEST(SettingsCrashChild, DISABLED_SaveInALoop)
{
    const char* path = std::getenv(kChildEnv);
    // Without the variable the child fails at once, so it never does anything as an ordinary test.
    ASSERT_NE(path, nullptr);
    const QString ini = QString::fromLocal8Bit(path);
    SettingsFile file(ini, ini + ".lock");
    // i alternates 0, 1, 0, 1, so every save changes the file content. A failed save exits with
    // code 3; the parent rejects any exit that is not caused by a signal.
    for (int i = 0;; i = 1 - i) {
        if (!file.save(state(i)))
            std::_Exit(3);
    }
}

// A process killed at any moment while saving leaves the old or the new file, complete,
// with the sections it does not own intact.
TEST(SettingsCrash, KilledWhileSavingLeavesAWholeFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Kestrin.ini");
    const QByteArray foreign = "[TOUKOU]\r\nNAME=山田\r\n";
    // The file starts with a BOM and only a foreign section. Every save must keep that section
    // byte for byte.
    ASSERT_TRUE(apptest::writeAll(path, "\xEF\xBB\xBF" + foreign));

    // A fixed seed makes the kill delays the same on every run; each delay is up to 40 000
    // microseconds.
    std::mt19937 random(20260101);
    std::uniform_int_distribution<int> delayUs(0, 40000);
    int sawA = 0;
    int sawB = 0;
    // Each of the 30 rounds starts from whatever file the previous round left.
    for (int round = 0; round < 30; ++round) {
        const QByteArray before = apptest::readAll(path);
        const pid_t child = spawnSaver(path);
        ASSERT_GT(child, 0);
        // Let the child get through start-up before the random part of the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Waits up to 20 seconds for the child's first save to change the file. The random delay
        // that follows then lands among saves rather than during process start-up.
        while (apptest::readAll(path) == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        // waitpid reaps the killed child, and WIFSIGNALED confirms it died from the kill and not
        // from exit code 3.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped on its own, status " << status;

        const QByteArray bytes = apptest::readAll(path);
        ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << round;
        ASSERT_TRUE(bytes.contains(foreign)) << round;
        Settings s;
        // load must succeed, so a partly written file fails the round.
        ASSERT_TRUE(SettingsFile(path).load(s));
        const int which = s.historyLimit == 222 ? 1 : 0;
        const Settings expected = state(which);
        EXPECT_EQ(s.url, expected.url) << round;
        EXPECT_EQ(s.historyLimit, expected.historyLimit) << round;
        EXPECT_EQ(s.imageEditor, expected.imageEditor) << round;
        EXPECT_EQ(s.stopButton, expected.stopButton) << round;
        EXPECT_EQ(s.best.dateText, expected.best.dateText) << round;
        EXPECT_EQ(s.best.maxKbps, expected.best.maxKbps) << round;
        EXPECT_EQ(s.best.maxMbps, expected.best.maxMbps) << round;
        EXPECT_EQ(s.best.lineIndex, expected.best.lineIndex) << round;
        (which ? sawB : sawA)++;
    }
    // The counts are recorded as test properties, so the report shows whether kills landed on both
    // states.
    RecordProperty("stateA", sawA);
    RecordProperty("stateB", sawB);
}
