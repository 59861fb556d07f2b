/*
 * Checks the version dialog and the version-table reader behind it on one shared Qt application.
 * The fixture builds dialog options from the disclaimer and a program path, and it reads child
 * labels back by object name. Each dialog test builds a VersionBox from the compiled table, or
 * from a copy with one flag changed, and shows it when it needs layout or visibility. The reader
 * test calls VersionInfo::read directly for each field index. The other tests cover field text,
 * the link row, closing keys, modality and centring over a window, screenshots, and the titles the
 * X server reports.
 */
#include "app/VersionInfo.h"
#include "gui/MessageBox.h"
#include "gui/Theme.h"
#include "gui/VersionBox.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include "GuiTestApp.h"

#include <gtest/gtest.h>

namespace {

class VersionBoxTest : public ::testing::Test
{
protected:
    // guiApplication from GuiTestApp.h runs once before the suite's first test, because widgets
    // cannot be built before an application object exists.
    static void SetUpTestSuite() { guiApplication(); }

    // The url defaults to empty, so options() gives a box with no link, and the link test passes
    // blank or real addresses through here.
    static VersionBox::Options options(const QString& url = {})
    {
        VersionBox::Options chosen;
        chosen.legalText = VersionInfo::disclaimer();
        chosen.programPath = QStringLiteral("/usr/bin/kestrin");
        chosen.url = url;
        return chosen;
    }

    // A missing child gives a "<no label name>" marker instead of a null dereference, so a renamed
    // label shows up as a plain mismatch in EXPECT_EQ.
    static QString text(const QDialog& box, const char* name)
    {
        const auto* label = box.findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<no label %1>").arg(QString::fromLatin1(name));
    }

    // isVisible is only true once the dialog itself is shown, so callers of this helper show the
    // box first.
    static bool shown(const QDialog& box, const char* name)
    {
        const auto* label = box.findChild<QLabel*>(QString::fromLatin1(name));
        return label && label->isVisible();
    }
};

} // namespace

// Indices outside the defined fields, such as 12 and -1, still read successfully and give empty
// text, as do fields the table leaves blank. Clearing hasTranslation makes a read fail with a
// message, but also clearing present gives success with empty text.
TEST(VersionInfoRead, IndexTableGivesTheKeyOrEmptyAndATableWithoutTranslationFails)
{
    const VersionInfo::Table& compiled = VersionInfo::compiledTable();
    struct Case
    {
        int index;
        const char* value;
    };
    const Case cases[] = {
        {VersionInfo::ProductVersion, "1.55.0.0"},
        {VersionInfo::FileVersion, "1.55.0.0"},
        {VersionInfo::ProductName, "ケストリン 64bit for Linux"},
        {VersionInfo::FileDescription, "ケストリン 64bit for Linux"},
        {VersionInfo::CompanyName, "Orvane Software"},
        {VersionInfo::InternalName, "Kestrin"},
        {VersionInfo::OriginalFilename, "Kestrin.exe"},
        {VersionInfo::Comments, ""},
        {VersionInfo::LegalCopyright, ""},
        {VersionInfo::SpecialBuild, ""},
        {12, ""},
        {-1, ""},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE attaches the index to any failure in this iteration, so the failing case is
        // named.
        SCOPED_TRACE(c.index);
        Result<QString> value = VersionInfo::read(compiled, c.index);
        // ASSERT ends the test before *value is taken from a result that holds an error.
        ASSERT_TRUE(value.ok());
        EXPECT_EQ(*value, QString::fromUtf8(c.value));
    }

    // The copy keeps every field of the compiled table and changes one flag, so only the missing
    // translation can cause the failure.
    VersionInfo::Table untranslated = compiled;
    untranslated.hasTranslation = false;
    Result<QString> failed = VersionInfo::read(untranslated, VersionInfo::ProductVersion);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "情報の取得に失敗しました");

    // A program file without any version table reads empty, not as a failure.
    VersionInfo::Table absent;
    // Both flags are cleared, yet the read succeeds, so an absent table takes precedence over the
    // missing translation that failed above.
    absent.present = false;
    absent.hasTranslation = false;
    Result<QString> empty = VersionInfo::read(absent, VersionInfo::ProductVersion);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, "");
}

TEST_F(VersionBoxTest, ShowsTheCompiledVersionsAndTheProgramFilesName)
{
    const struct
    {
        const char* path;
        const char* id;
    } programs[] = {
        {"/usr/bin/kestrin", "kestrin"},
        {"/home/user/Downloads/Kestrin.exe", "Kestrin"},
        {"/opt/speed.check.bin", "speed.check"},
        {"/opt/renamed-kestrin", "renamed-kestrin"},
    };
    for (const auto& program : programs) {
        SCOPED_TRACE(program.path);
        VersionBox::Options chosen = options();
        chosen.programPath = QString::fromUtf8(program.path);
        // The box is never shown, so the labels must already be filled when the constructor
        // returns.
        VersionBox box(VersionInfo::compiledTable(), chosen);
        EXPECT_FALSE(box.readError().has_value());
        EXPECT_EQ(box.windowTitle(), "ﾊﾞｰｼﾞｮﾝ情報");
        EXPECT_EQ(text(box, "productName"), "ケストリン 64bit for Linux");
        EXPECT_EQ(text(box, "description"), "ケストリン 64bit for Linux");
        EXPECT_EQ(text(box, "productVersion"), "1.55.0.0");
        EXPECT_EQ(text(box, "fileVersion"), "1.55.0.0");
        EXPECT_EQ(text(box, "programId"), QString::fromUtf8(program.id));
        EXPECT_EQ(text(box, "copyright"), "");
    }
}

// The box is shown so that layout gives the label its real height. Splitting on '\n' must give
// exactly two lines, each with its own key words and one ideographic full stop (U+3002).
TEST_F(VersionBoxTest, LegalTextIsTheTwoSentenceDisclaimerOnTwoLines)
{
    VersionBox box(VersionInfo::compiledTable(), options());
    box.show();
    const QStringList lines = text(box, "legalText").split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains("損害") && lines[0].contains("責任")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains("目安") && lines[1].contains("保証")) << lines[1].toStdString();
    for (const QString& line : lines)
        EXPECT_EQ(line.count(QChar(0x3002)), 1) << line.toStdString();  // one sentence, one "。"
    // Each sentence has room on its own line: the label is no taller than two lines.
    const auto* legal = box.findChild<QLabel*>("legalText");
    // The bound is two line spacings plus the label's top and bottom margins, with 4 pixels of
    // slack, so a third wrapped line would exceed it.
    EXPECT_LE(legal->height(), legal->fontMetrics().lineSpacing() * 2 + legal->contentsMargins().top()
                                    + legal->contentsMargins().bottom() + 4);
}

// A null url and a whitespace-only url both hide the caption and the link, so a blank address
// counts as none. A real url shows both, with the address as an href.
TEST_F(VersionBoxTest, LinkShowsOnlyWithAnAddress)
{
    for (const QString& blank : {QString(), QStringLiteral("   ")}) {
        VersionBox box(VersionInfo::compiledTable(), options(blank));
        box.show();
        EXPECT_FALSE(shown(box, "linkCaption"));
        EXPECT_FALSE(shown(box, "link"));
    }

    VersionBox box(VersionInfo::compiledTable(), options(QStringLiteral("https://example.org/kestrin/")));
    box.show();
    ASSERT_TRUE(shown(box, "linkCaption"));
    ASSERT_TRUE(shown(box, "link"));
    EXPECT_TRUE(text(box, "link").contains("href=\"https://example.org/kestrin/\""));
    const QWidget* caption = box.findChild<QLabel*>("linkCaption");
    const QWidget* link = box.findChild<QLabel*>("link");
    // The caption's right edge must not pass the link's left edge, and their centres must share a
    // y, so the two sit side by side on one row.
    EXPECT_LE(caption->geometry().right(), link->geometry().left());
    EXPECT_EQ(caption->geometry().center().y(), link->geometry().center().y());
}

// Construction still succeeds with an unreadable table: readError keeps the failure and the table
// fields stay blank. The program id and legal text come from the options, not the table, so they
// are still filled.
TEST_F(VersionBoxTest, TableWithoutTranslationLeavesTheFieldsEmptyAndKeepsTheError)
{
    VersionInfo::Table untranslated = VersionInfo::compiledTable();
    untranslated.hasTranslation = false;
    VersionBox box(untranslated, options());
    ASSERT_TRUE(box.readError().has_value());
    EXPECT_EQ(box.readError()->message, "情報の取得に失敗しました");
    EXPECT_EQ(text(box, "productVersion"), "");
    EXPECT_EQ(text(box, "fileVersion"), "");
    EXPECT_EQ(text(box, "productName"), "");
    // What does not come from the table is still there.
    EXPECT_EQ(text(box, "programId"), "kestrin");
    EXPECT_EQ(text(box, "legalText"), VersionInfo::disclaimer());
}

// Each block builds a fresh box for one way of closing, and the block scope destroys it before the
// next one.
TEST_F(VersionBoxTest, OkAndEscapeClose)
{
    {
        VersionBox box(VersionInfo::compiledTable(), options());
        box.show();
        ASSERT_TRUE(box.isVisible());
        QTest::mouseClick(box.findChild<QPushButton*>("ok"), Qt::LeftButton);
        EXPECT_FALSE(box.isVisible());
    }
    {
        VersionBox box(VersionInfo::compiledTable(), options());
        box.show();
        // Escape reaches QDialog's reject handling, which hides the box.
        QTest::keyClick(&box, Qt::Key_Escape);
        EXPECT_FALSE(box.isVisible());
    }
    {
        // Enter presses the default button.
        VersionBox box(VersionInfo::compiledTable(), options());
        box.show();
        // An Accepted result from Return shows that the dialog's default button accepts it.
        QTest::keyClick(&box, Qt::Key_Return);
        EXPECT_EQ(box.result(), QDialog::Accepted);
    }
}

// showFor blocks in a modal loop until the box closes, so a zero-delay timer inspects the box from
// inside that loop and then accepts it. Automatic MessageBox mode and the cleared record let the
// test confirm that no message box appeared.
TEST_F(VersionBoxTest, OpenedByAWindowItIsModalCentredAndNamesThisProgram)
{
    MessageBox::setAutomatic(true);
    MessageBox::shownMessages().clear();
    QWidget mainWindow;
    mainWindow.setGeometry(100, 100, 640, 480);
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
    QString id;
    QString title;
    bool modal = false;
    QPoint centreOffset;
    // The single shot fires when events next run, which is inside showFor's modal loop. If no
    // VersionBox is the active modal widget, it returns and the default values below fail the
    // expectations.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<VersionBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        modal = box->isModal();
        title = box->windowTitle();
        id = text(*box, "programId");
        centreOffset = box->geometry().center() - mainWindow.geometry().center();
        box->accept();
    });
    VersionBox::showFor(&mainWindow);
    EXPECT_TRUE(modal);
    EXPECT_EQ(title, "ﾊﾞｰｼﾞｮﾝ情報");
    // The id matches the running test executable's base name, not the fixed path used by the
    // fixture's options.
    EXPECT_EQ(id, "test_gui");
    // Window frames shift the geometry a little: an offset of (3, 4) has a Manhattan length of 7
    // and passes.
    EXPECT_LE(centreOffset.manhattanLength(), 8);  // window frames of a few pixels
    EXPECT_TRUE(MessageBox::shownMessages().isEmpty());
    // Automatic mode is switched off again so it does not carry into later tests in the same
    // process.
    MessageBox::setAutomatic(false);
}

// Pictures for the README, light and dark (run with KESTRIN_SCREENSHOT_DIR set and
// --gtest_also_run_disabled_tests).
TEST_F(VersionBoxTest, DISABLED_Pictures)
{
    // The test fails at once unless the variable names an output folder.
    const QByteArray folder = qgetenv("KESTRIN_SCREENSHOT_DIR");
    ASSERT_FALSE(folder.isEmpty());
    // The style is saved because the dark pass switches to Fusion with the dark palette, while the
    // light pass uses the style already set.
    const QString previousStyle = QApplication::style()->name();
    for (const bool dark : {false, true}) {
        if (dark) {
            QApplication::setStyle(QStringLiteral("Fusion"));
            QApplication::setPalette(Theme::darkPalette());
        }
        VersionBox box(VersionInfo::compiledTable(), options());
        box.show();
        // Waiting 100 ms lets the box be laid out and painted before grab captures it.
        QTest::qWait(100);
        const QString name = dark ? QStringLiteral("version-dark.png") : QStringLiteral("version.png");
        EXPECT_TRUE(box.grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(name)));
    }
    // Restoring the style and the default palette keeps the dark look out of later tests.
    QApplication::setStyle(previousStyle);
    QApplication::setPalette(QPalette());
}

// Under X11 the title a window manager shows is the window's title with Qt's application display
// name appended, when one is set. The program sets none, so titles are exactly the system's. Runs
// only under the xcb platform (xvfb-run -a env QT_QPA_PLATFORM=xcb build/tests/test_gui ...).
TEST(DialogTitle, IsExactlyTheSystemsUnderX11)
{
    // This test has no fixture, so it creates the application itself, and it skips unless the xcb
    // platform is used and xprop is on the path.
    guiApplication();
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X server (platform is " << QGuiApplication::platformName().toStdString() << ")";
    const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    if (xprop.isEmpty())
        GTEST_SKIP() << "xprop is not installed";

    // Shows the window, waits up to 5 s for it to be exposed, asks xprop for _NET_WM_NAME of its
    // window id, and returns the text between the first and last double quote. The whole trimmed
    // output comes back when there is no quote.
    const auto titleOnTheServer = [&](QWidget& window) {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window, 5000))
            return QStringLiteral("<not exposed>");
        QProcess query;
        // xprop escapes what the locale cannot show: let it print UTF-8 whatever the test runs under.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        query.setProcessEnvironment(environment);
        query.start(xprop, {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("_NET_WM_NAME")});
        query.waitForFinished(5000);
        // _NET_WM_NAME(UTF8_STRING) = "警告"
        const QString line = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
        const qsizetype start = line.indexOf('"');
        // For X = "ab", start is 4 and the last quote is at 7, so mid(5, 2) gives ab.
        return start < 0 ? line : line.mid(start + 1, line.lastIndexOf('"') - start - 1);
    };

    // A plain QMessageBox and the version box must both report exactly their own titles while no
    // display name is set.
    QMessageBox warning(QMessageBox::Warning, QStringLiteral("警告"), QStringLiteral("URLを入力してください。"));
    EXPECT_EQ(titleOnTheServer(warning), "警告");
    warning.hide();
    VersionBox box(VersionInfo::compiledTable(), VersionBox::Options{});
    EXPECT_EQ(titleOnTheServer(box), "ﾊﾞｰｼﾞｮﾝ情報");
    box.hide();

    // The cause of the suffix users saw: a display name, once set, is appended to every title but
    // its own. (Set last: Qt cannot unset it.)
    QApplication::setApplicationDisplayName(QStringLiteral("ケストリン"));
    // With the display name set, an ordinary dialog gets " — " and that name appended to its
    // title.
    QDialog settings;
    settings.setWindowTitle(QStringLiteral("設定"));
    EXPECT_EQ(titleOnTheServer(settings), "設定 — ケストリン");
    settings.hide();
    // A window whose title already equals the display name gets no suffix.
    QWidget mainWindow;
    mainWindow.setWindowTitle(QStringLiteral("ケストリン"));
    EXPECT_EQ(titleOnTheServer(mainWindow), "ケストリン");
}
