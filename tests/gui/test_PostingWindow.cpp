/*
 * Exercises the posting dialog against a temporary folder and a listener that accepts connections
 * but never replies, so any request to it waits until a stall time-out or a cancel. The fixture
 * points every file in PostingWindow::Config into that folder, aims both hosts at the silent
 * listener, and collects URLs passed to openUrl instead of opening them. MessageBox runs in
 * automatic mode: each text it shows lands in shownMessages, and questions take the answers queued
 * with setNextAnswer. writeToukou prepares the settings that fill reads. The tests then cover
 * widget limits, filling, list refreshes, locking during a post, cancelling, validation order and
 * a full post to a local server.
 */
#include "gui/MessageBox.h"
#include "gui/PostingWindow.h"

#include "posting/PostingMessages.h"
#include "posting/ReferenceLists.h"

#include "support/IniFile.h"
#include "support/PassphraseCipher.h"

#include "../testsupport/EventLoop.h"
#include "../testsupport/LocalServer.h"
#include "../testsupport/LoopbackListener.h"
#include "../testsupport/TestFiles.h"
#include "GuiTestApp.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

namespace {

// A history record in the comma-separated form that fill and openFor take;
// FillsFromSettingsHistoryLineAndReport shows its Kbps field appearing in the summary as
// "81,234.567 Kbps" and its Mbps field becoming postedResult().mbps.
const QString kExampleLine =
    QStringLiteral("2022/07/07 (木) 21:05:33,192.0.2.10,31457280,byte,81234.567,Kbps,79.331,Mbps,0");

class PostingWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        guiApplication();
        // Automatic mode plus a cleared message list means each test sees only the messages its
        // own actions produced.
        MessageBox::setAutomatic(true);
        MessageBox::shownMessages().clear();
        // The post and head files live in a version-named subfolder, so that folder must exist
        // before the window writes them.
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Ver 1.55.0.0")));
        config.flow.boardHost = silent.url("https");
        config.flow.listHost = silent.url("https");
        config.flow.settingsFile = dir.filePath(QStringLiteral("Kestrin.ini"));
        config.flow.pcFile = dir.filePath(QStringLiteral("PC.DAT"));
        config.flow.postFile = dir.filePath(QStringLiteral("Ver 1.55.0.0/post.txt"));
        config.flow.headFile = dir.filePath(QStringLiteral("Ver 1.55.0.0/head.txt"));
        config.flow.productVersion = QStringLiteral("1.55.0.0");
        // A short stall keeps InputsAreLockedWhileThePostWaits quick: the post to the silent host
        // fails after 1500 ms, well inside that test's 20000 ms wait.
        config.flow.stallTimeoutMs = 1500;
        config.lists.listHost = silent.url("https");
        config.lists.timeoutMs = 1500;
        // Each reference list gets its own pair of files, e.g. "provider" becomes provider.dat and
        // Default_provider.dat inside the temporary folder; none of them exists unless a test
        // writes it.
        for (auto [files, name] : {std::pair{&config.lists.lineKind, "line_kind"},
                                   {&config.lists.lineSupplier, "line_supplier"},
                                   {&config.lists.provider, "provider"}}) {
            files->listFile = dir.filePath(QString::fromLatin1(name) + QStringLiteral(".dat"));
            files->defaultFile = dir.filePath(QStringLiteral("Default_") + QString::fromLatin1(name) + QStringLiteral(".dat"));
        }
        config.programLine = QStringLiteral("Kestrin 64bit Ver1.55.0.0");
        // URLs the window would open are collected here, so
        // SuccessfulPostClosesTheWindowAndKeepsTheEntries can check the board URL without a
        // browser.
        config.openUrl = [this](const QString& url) { opened << url; };
    }
    void TearDown() override { MessageBox::setAutomatic(false); }

    // Writes a [TOUKOU] section with a UTF-8 byte order mark and CRLF lines; the password is
    // stored encrypted with the settings passphrase, and fill is expected to decrypt it back, as
    // the "pass" check shows.
    void writeToukou(const QByteArray& password)
    {
        PassphraseCipher cipher;
        ASSERT_TRUE(cipher.init(PassphraseCipher::kSettingsPassphrase));
        const QString encrypted = cipher.encryptString(QString::fromUtf8(password)).valueOr(QString());
        ASSERT_TRUE(testfiles::writeAll(config.flow.settingsFile,
                                        "\xEF\xBB\xBF[TOUKOU]\r\nNAME=山田\r\nKENMEI=7\r\nKSYURUI=手入力の回線\r\n"
                                        "SPEED=1G\r\nPROVIDER=@nifty\r\nKAISENGYOUSYA=QTNet\r\nPASSWORD=" +
                                            encrypted.toUtf8() + "\r\n"));
    }

    QTemporaryDir dir;
    LoopbackListener silent;  // accepts connections and never answers
    // Filled once in SetUp; tests change single fields (hosts, time-outs, fetch) before building a
    // window from it.
    PostingWindow::Config config;
    QStringList opened;
};

TEST_F(PostingWindowTest, ControlsListsAndLimits)
{
    // No list files exist in the folder, so the combo counts checked here are the ones the window
    // starts with.
    PostingWindow window(config);
    EXPECT_EQ(window.windowTitle(), u"ケストリン・投稿画面");
    EXPECT_EQ(child<QComboBox>(window, "lineKind")->count(), 8);
    EXPECT_EQ(child<QComboBox>(window, "lineSupplier")->count(), 18);
    EXPECT_EQ(child<QComboBox>(window, "provider")->count(), 687);
    EXPECT_EQ(child<QComboBox>(window, "speedPlan")->count(), 3811);
    QComboBox* prefecture = child<QComboBox>(window, "prefecture");
    EXPECT_EQ(prefecture->count(), 47);
    EXPECT_FALSE(prefecture->isEditable());
    for (const char* name : {"lineKind", "lineSupplier", "provider", "speedPlan"})
        EXPECT_TRUE(child<QComboBox>(window, name)->isEditable()) << name;
    EXPECT_EQ(child<QComboBox>(window, "provider")->toolTip(), u"リストにないプロバイダは手入力して下さい。");
    EXPECT_EQ(child<QLineEdit>(window, "name")->maxLength(), 30);
    QLineEdit* password = child<QLineEdit>(window, "password");
    EXPECT_EQ(password->maxLength(), 8);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    password->setText(QStringLiteral("ab12"));
    EXPECT_EQ(password->displayText(), u"****");
    EXPECT_TRUE(child<QPlainTextEdit>(window, "summary")->isReadOnly());
    QPlainTextEdit* environment = child<QPlainTextEdit>(window, "environment");
    EXPECT_TRUE(environment->toolTip().contains(u'\n'));
    environment->setPlainText(QStringLiteral("abc"));
    // Both Return and Enter are sent; the text must stay "abc" after each, so neither key adds a
    // line break.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QStringLiteral("\r"));
        QCoreApplication::sendEvent(environment, &press);
    }
    EXPECT_EQ(environment->toPlainText(), u"abc") << "Enter inserts no line break in the environment box";
    // Forty characters go in, and the 30-character maxLength keeps only the first 30.
    child<QLineEdit>(window, "name")->setText(QString(40, u'x'));
    EXPECT_EQ(child<QLineEdit>(window, "name")->text().size(), 30);

    // Tab order: the nine inputs, in this order; the buttons and the summary are not tab stops.
    QStringList order;
    QWidget* widget = child<QLineEdit>(window, "name");
    // Walks the focus chain from the name box for at most 200 steps, keeping widgets that take Tab
    // focus and have an object name that is not one of Qt's internal "qt_" children, until nine
    // are found.
    for (int i = 0; i < 200 && order.size() < 9; ++i, widget = widget->nextInFocusChain()) {
        if ((widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->objectName().isEmpty() &&
            !widget->objectName().startsWith(u"qt_"))
            order << widget->objectName();
    }
    EXPECT_EQ(order, QStringList({"name", "prefecture", "lineKind", "speedPlan", "provider", "lineSupplier",
                                  "environment", "comment", "password"}));
    // The three buttons must lack Tab focus, so tabbing only cycles through the inputs.
    for (const char* name : {"postAndRank", "postOnly", "cancel"})
        EXPECT_EQ(child<QPushButton>(window, name)->focusPolicy() & Qt::TabFocus, 0) << name;
}

TEST_F(PostingWindowTest, FillsFromSettingsHistoryLineAndReport)
{
    writeToukou("pass");
    PostingWindow window(config);
    window.fill(kExampleLine, {QStringLiteral("ＯＳ： Debian"), QStringLiteral("メモリ： 8 GB")});
    EXPECT_EQ(child<QLineEdit>(window, "name")->text(), u"山田");
    EXPECT_EQ(child<QComboBox>(window, "prefecture")->currentText(), u"東京");
    EXPECT_EQ(child<QComboBox>(window, "lineKind")->currentText(), u"手入力の回線");
    EXPECT_EQ(child<QComboBox>(window, "lineSupplier")->currentText(), u"QTNet");
    EXPECT_EQ(child<QLineEdit>(window, "password")->text(), u"pass");
    // The summary built from the one history record must come out as six lines.
    EXPECT_EQ(child<QPlainTextEdit>(window, "summary")->toPlainText().split(u'\n').size(), 6);
    EXPECT_TRUE(child<QPlainTextEdit>(window, "summary")->toPlainText().contains(u"81,234.567 Kbps"));
    EXPECT_EQ(child<QPlainTextEdit>(window, "environment")->toPlainText(), u"ＯＳ： Debian\nメモリ： 8 GB");
    EXPECT_EQ(window.postedResult().mbps, u"79.331");

    // The settings file is replaced by one holding only KENMEI=47, which selects no prefecture
    // (currentIndex -1), and has no NAME, so the name box is emptied rather than kept from the
    // earlier fill.
    ASSERT_TRUE(testfiles::writeAll(config.flow.settingsFile, "[TOUKOU]\r\nKENMEI=47\r\n"));
    window.fill(kExampleLine, {});
    EXPECT_EQ(child<QComboBox>(window, "prefecture")->currentIndex(), -1);
    EXPECT_TRUE(child<QLineEdit>(window, "name")->text().isEmpty());
}

// At 10 and 100 Gbit/s the speed lines are longer than the summary box: each stays one line, and the box
// scrolls sideways instead.
TEST_F(PostingWindowTest, SummaryLinesNeverWrap)
{
    const struct
    {
        const char* line;
        const char16_t* kbps;
    } records[] = {
        {"2022/07/07 (木) 21:05:33,192.0.2.10,1310720000,byte,10485760.000,Kbps,10240.000,Mbps,0", u"10,485,760.000 Kbps"},
        {"2022/07/07 (木) 21:05:33,192.0.2.10,12500000000,byte,97656250.000,Kbps,95367.432,Mbps,0", u"97,656,250.000 Kbps"},
    };
    PostingWindow window(config);
    // Shown so the summary's viewport has a real width to compare the line widths against.
    window.show();
    QPlainTextEdit* summary = child<QPlainTextEdit>(window, "summary");
    for (const auto& record : records) {
        SCOPED_TRACE(record.line);
        window.fill(QString::fromUtf8(record.line), {});
        ASSERT_TRUE(summary->toPlainText().contains(QStringView(record.kbps))) << summary->toPlainText().toStdString();
        QTextDocument* document = summary->document();
        int widest = 0;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            document->documentLayout()->blockBoundingRect(block);  // lays the block out
            EXPECT_EQ(block.layout()->lineCount(), 1) << block.text().toStdString();
            // Each block's pixel width in the box's font; the widest one decides whether a
            // sideways scroll range is required.
            widest = std::max(widest, summary->fontMetrics().horizontalAdvance(block.text()));
        }
        // Only when the widest line plus the document margin on both sides exceeds the viewport is
        // a scroll range demanded; on a viewport wide enough the check is skipped.
        if (widest + 2 * document->documentMargin() > summary->viewport()->width()) {
            EXPECT_GT(summary->horizontalScrollBar()->maximum(), 0) << "a longer line scrolls sideways";
        }
    }
}

TEST_F(PostingWindowTest, RefreshKeepsTheTextOfEachBox)
{
    std::atomic<int> fetches{0};
    // The stub answers provider.php with two entries (X and Y) and every other list with one (K),
    // and counts each request.
    config.lists.fetch = [&](QStringView path) -> std::optional<QByteArray> {
        ++fetches;
        return path.endsWith(u"provider.php") ? QByteArray("X\r\nY\r\n") : QByteArray("K\r\n");
    };
    PostingWindow window(config);
    QComboBox* provider = child<QComboBox>(window, "provider");
    // Typed text set before the refresh must survive the list being replaced.
    provider->setEditText(QStringLiteral("自分のプロバイダ"));
    window.refreshProvidersAction()->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return provider->count() == 2; }, 5000));
    EXPECT_EQ(provider->currentText(), u"自分のプロバイダ");
    EXPECT_EQ(provider->itemText(1), u"Y");
    EXPECT_EQ(child<QComboBox>(window, "lineKind")->count(), 8) << "only the provider list was asked for";

    QComboBox* supplier = child<QComboBox>(window, "lineSupplier");
    supplier->setEditText(QStringLiteral("手入力"));
    // Refreshing all lists asks for three more, so the count goes from the earlier 1 to 4.
    window.refreshAllAction()->trigger();
    // The provider box looks the same after its second reply: wait for the count of requests too.
    ASSERT_TRUE(processEventsUntil([&] {
        return fetches == 4 && supplier->count() == 1 && child<QComboBox>(window, "lineKind")->count() == 1;
    }, 5000));
    EXPECT_EQ(supplier->currentText(), u"手入力");
    EXPECT_EQ(fetches, 4);
}

TEST_F(PostingWindowTest, OpensAtOnceWhileTheListHostNeverAnswers)
{
    // Only the default provider file exists; the single entry after openFor shows it was loaded
    // while the list host still gives no answer.
    ASSERT_TRUE(testfiles::writeAll(config.lists.provider.defaultFile, "既定のプロバイダ\r\n"));
    PostingWindow window(config);
    window.openFor(kExampleLine, {});
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(child<QComboBox>(window, "provider")->count(), 1);
    EXPECT_EQ(child<QComboBox>(window, "lineKind")->count(), 8);
    window.hide();
}

// The silent host keeps the post waiting until its stall time-out: the inputs are locked, the window
// stays, and only the cancel button works.
TEST_F(PostingWindowTest, InputsAreLockedWhileThePostWaits)
{
    writeToukou("pass");
    PostingWindow window(config);
    window.openFor(kExampleLine, {});
    // Queues "Yes" for the confirmation question that the post button asks first.
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    QLabel* status = child<QLabel>(window, "status");
    QPushButton* postOnly = child<QPushButton>(window, "postOnly");
    postOnly->click();

    ASSERT_TRUE(window.isPosting());
    for (const char* name : {"name", "password", "postOnly", "postAndRank", "comment"})
        EXPECT_FALSE(child<QWidget>(window, name)->isEnabled()) << name;
    EXPECT_TRUE(child<QPushButton>(window, "cancel")->isEnabled());
    EXPECT_EQ(status->text(), u"投稿中．．．");
    // close is refused while isPosting is true, so the window must stay visible.
    window.close();
    EXPECT_TRUE(window.isVisible()) << "closing is refused while the post waits";

    // Waits for the 1500 ms stall time-out to end the post; the 20000 ms limit leaves room for
    // slow machines.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isPosting(); }, 20000));
    EXPECT_TRUE(postOnly->isEnabled());
    EXPECT_TRUE(status->text().isEmpty());
    EXPECT_TRUE(window.isVisible()) << "a failed post leaves the window open";
    // The two messages are the confirmation question and the failure report.
    ASSERT_EQ(MessageBox::shownMessages().size(), 2);
    EXPECT_EQ(MessageBox::shownMessages().at(0), u"確認: 投稿掲示板へ投稿しますか？");
    EXPECT_TRUE(MessageBox::shownMessages().at(1).startsWith(u"ケストリン: "));
    EXPECT_FALSE(QFile::exists(config.flow.postFile));
    window.hide();
}

// A post to a host that never answers would wait for the stall time-out; the cancel button (and Esc)
// ends it at once, removes "post.txt" at once, says nothing and leaves the window open for another try.
TEST_F(PostingWindowTest, CancelEndsAWaitingPostAtOnce)
{
    // A two-minute stall cannot end within the 10000 ms wait below, so only the cancel can make
    // isPosting false in time.
    config.flow.stallTimeoutMs = 120000;
    writeToukou("pass");
    const struct
    {
        const char* how;
        std::function<void(PostingWindow&)> cancel;
    } ways[] = {
        {"cancel button", [](PostingWindow& window) { child<QPushButton>(window, "cancel")->click(); }},
        {"Esc", [](PostingWindow& window) { QTest::keyClick(&window, Qt::Key_Escape); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        MessageBox::shownMessages().clear();
        // A fresh window per way, with the message list cleared above, keeps each pass
        // independent.
        PostingWindow window(config);
        window.openFor(kExampleLine, {});
        MessageBox::setNextAnswer(MessageBox::Answer::Yes);
        child<QPushButton>(window, "postOnly")->click();
        ASSERT_TRUE(window.isPosting());
        ASSERT_TRUE(QFile::exists(config.flow.postFile)) << "the request is under way";

        way.cancel(window);
        EXPECT_FALSE(QFile::exists(config.flow.postFile));
        // Far below the stall time-out: the request is stopped, not waited out.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isPosting(); }, 10000));
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(child<QPushButton>(window, "postOnly")->isEnabled());
        EXPECT_TRUE(child<QLabel>(window, "status")->text().isEmpty());
        // Only the confirmation was shown: a cancelled post reports nothing.
        EXPECT_EQ(MessageBox::shownMessages(), QStringList{QStringLiteral("確認: 投稿掲示板へ投稿しますか？")});
        IniFile ini(config.flow.settingsFile);
        ASSERT_TRUE(ini.load());
        // NAME still holds the value writeToukou wrote, so the form's entries were not saved by
        // the cancelled post.
        EXPECT_EQ(ini.readString(u"TOUKOU", u"NAME"), u"山田") << "the entries are kept only after a post";
        EXPECT_FALSE(QFile::exists(config.flow.pcFile));
        window.hide();
    }
}

TEST_F(PostingWindowTest, ValidationMessageComesFirst)
{
    PostingWindow window(config);
    window.openFor(kExampleLine, {});
    // The name is a single full-width space, and no settings file selects a prefecture; the
    // prefecture warning is the only message, so no confirmation is asked once a check fails.
    child<QLineEdit>(window, "name")->setText(QStringLiteral("　"));
    child<QPushButton>(window, "postAndRank")->click();
    EXPECT_EQ(MessageBox::shownMessages(), QStringList{QStringLiteral("警告: 県名が選択されていません。")});
    window.hide();
}

// Needs the local service's board endpoints.
TEST_F(PostingWindowTest, SuccessfulPostClosesTheWindowAndKeepsTheEntries)
{
    LocalServer server;
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    // Only the board host moves to the local server; the list host stays the silent listener.
    config.flow.boardHost = server.httpsUrl({});
    config.flow.caFile = server.caFile();
    writeToukou("pass");
    PostingWindow window(config);
    window.openFor(kExampleLine, {QStringLiteral("ＯＳ： Debian")});
    // A timestamp makes the name differ on each run.
    child<QLineEdit>(window, "name")->setText(QStringLiteral("窓から投稿 %1").arg(QDateTime::currentMSecsSinceEpoch()));
    child<QComboBox>(window, "lineKind")->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand to run whatever
    // the window does on a user's choice; index 0 is later saved as KSYURUI "FTTH(100M) (光ファイバー)".
    child<QComboBox>(window, "lineKind")->activated(0);
    // Two answers: one for the confirmation question and one for the success message that follows.
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    child<QPushButton>(window, "postOnly")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 20000));
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(MessageBox::shownMessages().value(1), u"確認: 測定結果の投稿投稿は正常に処理されました。");
    EXPECT_EQ(opened, QStringList{server.httpsUrl(QStringLiteral("/.cgi-bin/kestrine/joyful.cgi"))});
    IniFile ini(config.flow.settingsFile);
    ASSERT_TRUE(ini.load());
    EXPECT_TRUE(ini.readString(u"TOUKOU", u"NAME").startsWith(u"窓から投稿"));
    EXPECT_EQ(ini.readString(u"TOUKOU", u"KSYURUI"), u"FTTH(100M) (光ファイバー)");
    // PC.DAT gets a UTF-8 byte order mark followed by the environment text.
    EXPECT_EQ(testfiles::readAll(config.flow.pcFile), "\xEF\xBB\xBF" + QStringLiteral("ＯＳ： Debian").toUtf8());
}

// Set KESTRIN_SCREENSHOT_DIR to keep a picture of the filled window.
TEST_F(PostingWindowTest, DISABLED_Picture)
{
    writeToukou("pass");
    PostingWindow window(config);
    window.openFor(kExampleLine, {QStringLiteral("ＯＳ　　： Debian GNU/Linux 12 (bookworm) 64bit"),
                                  QStringLiteral("ＣＰＵ　： Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz"),
                                  QStringLiteral("メモリ　： 8,192 MB"),
                                  QStringLiteral("ＮＩＣ　： Intel Ethernet Connection I219-V"),
                                  QStringLiteral("ＭＴＵ　： 1500")});
    child<QPlainTextEdit>(window, "comment")->setPlainText(QStringLiteral("夜九時の測定です。"));
    // The condition is never true, so this just runs the event loop for 300 ms to let the window
    // paint before the picture is kept.
    processEventsUntil([] { return false; }, 300);
    keepPicture(window, "posting");
    window.hide();
}

} // namespace
