/*
 * Checks how report lines are built from environment values and merged with a saved report.
 * buildEnvironmentTemplate gives the fresh line list, refreshEnvironmentReport rewrites a saved
 * list in place, and fillEnvironmentReport chooses between them: a saved report with any non-blank
 * line is refreshed, while a missing or all-blank one gets the template. Its third argument, the
 * line kind, only decides whether the ADSL lines of a saved report survive.
 */
#include "pcenv/EnvironmentReport.h"

#include <gtest/gtest.h>

namespace {

const QString kMarker = QStringLiteral("　　　　　　　");

// A current-family system (osCode 33, currentSystem set) with three adapters, so the LAN board
// value spans three lines joined by CRLF and the marker; the global window is the only tuning
// value set.
EnvironmentValues currentWindows()
{
    EnvironmentValues values;
    values.os = QStringLiteral("Microsoft Windows 11 Professional Edition  (Build 22621)  [x64(64bit)]");
    values.cpu = QStringLiteral("Intel(R) Core(TM) i7 ( コア数 : 8 コア ( 論理コア数 : 16 コア ) )");
    values.memory = QStringLiteral("16,300 MB (16 GB)");
    values.ethernet = QStringLiteral("Intel Ethernet (有線)\r\n") + kMarker +
                      QStringLiteral("Intel Wi-Fi (無線)\r\n") + kMarker +
                      QStringLiteral("Bluetooth PAN (有線)");
    values.osCode = 33;
    values.currentSystem = true;
    values.tuning.globalWindow = QStringLiteral("64240");
    return values;
}

// With osCode 33 the template has twelve lines: the MTU and RWIN labels stay empty even though a
// global window is known, and no AFD lines appear.
TEST(EnvironmentTemplate, currentSystemLeavesMtuAndRwinEmptyAndHasNoAfdLines)
{
    const QStringList expected = {
        QStringLiteral("OS ：Microsoft Windows 11 Professional Edition  (Build 22621)  [x64(64bit)]"),
        QStringLiteral("CPU ：Intel(R) Core(TM) i7 ( コア数 : 8 コア ( 論理コア数 : 16 コア ) )"),
        QStringLiteral("メモリ容量 ：16,300 MB (16 GB)"),
        QStringLiteral("ルータ ："),
        QStringLiteral("セキュリティーソフト ："),
        QStringLiteral("MTU値 ："),
        QStringLiteral("RWIN値 ："),
        QStringLiteral("LANボード ：Intel Ethernet (有線)"),
        kMarker + QStringLiteral("Intel Wi-Fi (無線)"),
        kMarker + QStringLiteral("Bluetooth PAN (有線)"),
        QStringLiteral("ネットワーク接続方法 ：有線・無線(Wi-Fi)"),
        QStringLiteral("マシン形式 ：デスクトップ・ノート"),
    };
    EXPECT_EQ(fillEnvironmentReport(currentWindows(), std::nullopt, std::nullopt), expected);
}

TEST(EnvironmentTemplate, olderFamilyCarriesAllFourTuningLines)
{
    // osCode 1 adds both AFD lines, giving 14; the MTU and RWIN lines now carry values and the
    // unset receive buffer reads Default.
    EnvironmentValues values = currentWindows();
    values.osCode = 1;
    values.tuning.interfaceMtu = QStringLiteral("1454");
    values.tuning.sendBuffer = QStringLiteral("-1");
    const QStringList lines = buildEnvironmentTemplate(values);
    ASSERT_EQ(lines.size(), 14);
    EXPECT_EQ(lines.mid(4, 5), (QStringList{QStringLiteral("セキュリティーソフト ："),
                                            QStringLiteral("MTU値 ：1454"), QStringLiteral("RWIN値 ：64240"),
                                            QStringLiteral("AFD(DefaultReceiveWindow)値 ：Default"),
                                            QStringLiteral("AFD(DefaultSendWindow)値 ：-1")}));
}

TEST(EnvironmentTemplate, unreadableFactsLeaveTheLabelAlone)
{
    EnvironmentValues values;
    values.osCode = 33;
    // With default values every machine line keeps its label alone and the empty LAN board value
    // adds no continuation lines, so the twelve lines drop to 10.
    const QStringList lines = buildEnvironmentTemplate(values);
    EXPECT_EQ(lines.at(0), QStringLiteral("OS ："));
    EXPECT_EQ(lines.at(1), QStringLiteral("CPU ："));
    EXPECT_EQ(lines.at(2), QStringLiteral("メモリ容量 ："));
    EXPECT_EQ(lines.at(7), QStringLiteral("LANボード ："));
    EXPECT_EQ(lines.size(), 10);
}

TEST(EnvironmentRefresh, machineLinesAreRewrittenAndTheUsersLinesStay)
{
    // Old machine lines, one old continuation line, and user-typed lines, including one the
    // template never has.
    const QStringList saved = {
        QStringLiteral("OS ：Microsoft Windows 10 Home   (Build 19045)  [x64(64bit)]"),
        QStringLiteral("CPU ：old"),
        QStringLiteral("メモリ容量 ：8,192 MB (8 GB)"),
        QStringLiteral("ルータ ：NEC Aterm WX3000HP"),
        QStringLiteral("セキュリティーソフト ：Windows Defender"),
        QStringLiteral("MTU値 ：1500"),
        QStringLiteral("RWIN値 ：1234"),
        QStringLiteral("LANボード ：Old NIC (有線)"),
        kMarker + QStringLiteral("Old Wi-Fi (無線)"),
        QStringLiteral("ネットワーク接続方法 ：有線"),
        QStringLiteral("マシン形式 ：デスクトップ"),
        QStringLiteral("自由記入 ：光回線"),
    };
    // The OS, CPU, memory, MTU, RWIN and LAN board lines take the new values in place; the old
    // continuation line goes and the new adapter lines are inserted; every other line is kept
    // unchanged.
    const QStringList expected = {
        QStringLiteral("OS ：Microsoft Windows 11 Professional Edition  (Build 22621)  [x64(64bit)]"),
        QStringLiteral("CPU ：Intel(R) Core(TM) i7 ( コア数 : 8 コア ( 論理コア数 : 16 コア ) )"),
        QStringLiteral("メモリ容量 ：16,300 MB (16 GB)"),
        QStringLiteral("ルータ ：NEC Aterm WX3000HP"),
        QStringLiteral("セキュリティーソフト ：Windows Defender"),
        QStringLiteral("MTU値 ：Default"), // what the user typed is replaced by what the system holds
        QStringLiteral("RWIN値 ：64240"),
        QStringLiteral("LANボード ：Intel Ethernet (有線)"),
        kMarker + QStringLiteral("Intel Wi-Fi (無線)"),
        kMarker + QStringLiteral("Bluetooth PAN (有線)"),
        QStringLiteral("ネットワーク接続方法 ：有線"),
        QStringLiteral("マシン形式 ：デスクトップ"),
        QStringLiteral("自由記入 ：光回線"),
    };
    EXPECT_EQ(fillEnvironmentReport(currentWindows(), saved, std::nullopt), expected);
}

TEST(EnvironmentRefresh, substringTestsAreCaseSensitiveAndPlain)
{
    // Lines are matched by plain, case-sensitive substring tests rather than by label: "OS" or
    // "CPU" anywhere turns the line into that machine line.
    QStringList lines = {
        QStringLiteral("ルータ ：BUFFALO WSR-1800AX4S-OS"), // "OS" anywhere: becomes the OS line
        QStringLiteral("ルータ ：Cisco ios"),               // lower case: stays
        QStringLiteral("メモ ：CPU fan replaced"),          // becomes the CPU line
        QStringLiteral("LANボード"),                        // label without colon or value
        QStringLiteral("AFD(DefaultSendWindow)値 ：9999"),
    };
    EnvironmentValues values = currentWindows();
    values.ethernet = QStringLiteral("NIC (有線)");
    // The saved 9999 becomes Default because sendBuffer is unset in these values.
    refreshEnvironmentReport(lines, values);
    EXPECT_EQ(lines,
              (QStringList{QStringLiteral("OS ：") + values.os, QStringLiteral("ルータ ：Cisco ios"),
                           QStringLiteral("CPU ：") + values.cpu, QStringLiteral("LANボード ：NIC (有線)"),
                           QStringLiteral("AFD(DefaultSendWindow)値 ：Default")}));
}

TEST(EnvironmentRefresh, insertedAdapterLinesAreNotWalkedAgain)
{
    // Walked again, "TOSHIBA" would turn the second adapter's line into the OS line.
    QStringList lines = {QStringLiteral("LANボード ："), QStringLiteral("MTU値 ：")};
    EnvironmentValues values = currentWindows();
    // The second adapter's name contains both "OS" and "MTU"; the walk must resume after the
    // inserted lines, or that line would be rewritten again.
    values.ethernet =
        QStringLiteral("Intel Ethernet (有線)\r\n") + kMarker + QStringLiteral("TOSHIBA MTU Wireless (無線)");
    refreshEnvironmentReport(lines, values);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("LANボード ：Intel Ethernet (有線)"),
                                  kMarker + QStringLiteral("TOSHIBA MTU Wireless (無線)"),
                                  QStringLiteral("MTU値 ：Default")}));
}

TEST(EnvironmentRefresh, tuningLinesStayOnSystemsOutsideTheCurrentRange)
{
    QStringList lines = {QStringLiteral("MTU値 ：1454"), QStringLiteral("RWIN値 ：")};
    EnvironmentValues values = currentWindows();
    // With currentSystem false the MTU and RWIN lines stay as saved, with a value or without.
    values.currentSystem = false;
    refreshEnvironmentReport(lines, values);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("MTU値 ：1454"), QStringLiteral("RWIN値 ：")}));
}

TEST(EnvironmentRefresh, continuationMarkerAnywhereRemovesTheLine)
{
    // The marker anywhere in a line, not only at its start, drops the whole line.
    QStringList lines = {QStringLiteral("メモ ：x") + kMarker + QStringLiteral("y"),
                         QStringLiteral("ルータ ：")};
    refreshEnvironmentReport(lines, currentWindows());
    EXPECT_EQ(lines, QStringList{QStringLiteral("ルータ ：")});
}

TEST(EnvironmentFill, blankSavedReportGetsTheTemplateAfterItsLines)
{
    // Empty and whitespace-only lines count as blank; they are kept and the twelve template lines
    // follow, 14 in all.
    const QStringList saved = {QString(), QStringLiteral(" \t")};
    const QStringList lines = fillEnvironmentReport(currentWindows(), saved, std::nullopt);
    ASSERT_EQ(lines.size(), 14);
    EXPECT_EQ(lines.at(0), QString());
    EXPECT_EQ(lines.at(1), QStringLiteral(" \t"));
    EXPECT_TRUE(lines.at(2).startsWith(QStringLiteral("OS ：")));
}

TEST(EnvironmentFill, adslLinesGoUnlessTheLineKindIsAnAdslPosition)
{
    // The four lines after the router line are the ADSL lines.
    const QStringList saved = {
        QStringLiteral("ルータ ：x"),          QStringLiteral("線路長（ADSLのみ） ：2.5km"),
        QStringLiteral("損失 ：30dB"),         QStringLiteral("伝送損失が大きい"),
        QStringLiteral("リンク速度 ：12Mbps"),
    };
    EnvironmentValues values = currentWindows();
    // No line kind, and kinds 1 and 12, drop them; kinds 2 and 11 keep the saved lines as they
    // are. Nothing is added because the router line makes the report non-blank.
    EXPECT_EQ(fillEnvironmentReport(values, saved, std::nullopt), QStringList{QStringLiteral("ルータ ：x")});
    EXPECT_EQ(fillEnvironmentReport(values, saved, 1), QStringList{QStringLiteral("ルータ ：x")});
    EXPECT_EQ(fillEnvironmentReport(values, saved, 12), QStringList{QStringLiteral("ルータ ：x")});
    EXPECT_EQ(fillEnvironmentReport(values, saved, 2), saved);
    EXPECT_EQ(fillEnvironmentReport(values, saved, 11), saved);
}

} // namespace
