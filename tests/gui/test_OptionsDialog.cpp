/*
 * Tests OptionsDialog on its own. The fixture's edit() opens the dialog modally with the current
 * values and runs a callback once its loop has started. That callback works the widgets and must
 * close the dialog. edit() returns the confirmed values, or nothing on cancel. The tests cover the
 * history count check on confirm, filling from current values while keeping hidden ones, the
 * browse button's file request, and how OptionRules turns confirmed values into Settings and the
 * ini file.
 */
#include "gui/MessageBox.h"
#include "app/OptionRules.h"
#include "gui/OptionsDialog.h"
#include "support/IniFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "GuiTestApp.h"
#include "../testsupport/TestFiles.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using testfiles::readAll;

class OptionDialogTest : public ::testing::Test
{
protected:
    // Makes sure the GUI application exists once for the whole suite before any dialog is built.
    static void SetUpTestSuite() { guiApplication(); }

    void SetUp() override
    {
        // Automatic boxes never block and are recorded, so warnings can be compared as text.
        MessageBox::setAutomatic(true);
        MessageBox::shownMessages().clear();
        current.historyLimit = 300;
        current.imageEditor = QStringLiteral("/usr/bin/old-editor");
        current.progressBar = true;
        current.stopButton = false;
        current.bytesInProgress = true;
        // receiveToDisk is on although its box is hidden, so a later test can see that confirming
        // keeps it.
        current.receiveToDisk = true;
    }

    // Opens the dialog modally with `current` and lets `whileOpen` work the open dialog; it must close it.
    std::optional<OptionValues> edit(const std::function<void()>& whileOpen)
    {
        bool ran = false;
        // A zero-delay single shot fires only once dialog.edit has entered its modal loop. With
        // the dialog as context, it is dropped if the dialog is destroyed first.
        QTimer::singleShot(0, &dialog, [&] {
            ran = true;
            whileOpen();
            if (dialog.isVisible()) {
                ADD_FAILURE() << "the dialog was left open";
                // Rejecting an open dialog lets dialog.edit return, so a faulty callback fails the
                // test instead of hanging it.
                dialog.reject();
            }
        });
        const std::optional<OptionValues> result = dialog.edit(current);
        // Proves the callback ran, that is, the dialog really entered its loop.
        EXPECT_TRUE(ran);
        return result;
    }

    OptionsDialog dialog;
    OptionValues current;
};

TEST_F(OptionDialogTest, HistoryCountIsCheckedOnConfirm)
{
    const QString range = QStringLiteral("警告: 50未満、1001以上は指定できません");
    const QString notNumber = QStringLiteral("警告: 数字以外が入力されています");
    struct Case
    {
        QString text;
        // Zero also marks a refused text; no accepted case uses 0.
        int accepted; // 0: refused with `message`
        QString message;
    };
    // 50 and 1000 are the accepted bounds. 49, 1001, 0 and -50 get the range warning, so a minus
    // sign still counts as a number. Empty text, exponent, decimal point and full-width digits get
    // the not-a-number warning.
    const Case cases[] = {
        {"49", 0, range},     {"50", 50, {}},       {"1000", 1000, {}}, {"1001", 0, range},
        {"", 0, notNumber},   {"1e3", 0, notNumber}, {"0", 0, range},    {"-50", 0, range},
        {"50.0", 0, notNumber}, {"９９", 0, notNumber},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        MessageBox::shownMessages().clear();
        bool stayedOpen = false;
        bool focusBack = false;
        const std::optional<OptionValues> result = edit([&] {
            // Another tab and another focused box, so a refusal must bring the count field back
            // into view and give it focus.
            child<QTabWidget>(dialog, "pages")->setCurrentWidget(child<QWidget>(dialog, "otherTab"));
            child<QCheckBox>(dialog, "stopButton")->setFocus();
            child<QLineEdit>(dialog, "historyCount")->setText(c.text);  // as pasted: typing allows digits only
            child<QPushButton>(dialog, "okButton")->click();
            // Read right after the click, while the dialog's loop is still running.
            stayedOpen = dialog.isVisible();
            focusBack = dialog.focusWidget() == child<QLineEdit>(dialog, "historyCount");
            if (stayedOpen)
                child<QPushButton>(dialog, "cancelButton")->click();
        });
        // An accepted count closes the dialog with confirmed() set and no warning. A refused one
        // keeps it open with exactly one warning.
        if (c.accepted) {
            ASSERT_TRUE(result);
            EXPECT_EQ(result->historyLimit, c.accepted);
            EXPECT_TRUE(dialog.confirmed());
            EXPECT_TRUE(MessageBox::shownMessages().isEmpty());
        } else {
            EXPECT_FALSE(result);
            EXPECT_TRUE(stayedOpen);
            EXPECT_TRUE(focusBack);
            EXPECT_EQ(MessageBox::shownMessages(), QStringList{c.message});
        }
    }
}

TEST_F(OptionDialogTest, FilledFromCurrentValuesAndHiddenValuesKept)
{
    bool settingsTabFirst = false;
    bool countHasFocus = false;
    // Flags set in the callback are checked after edit() returns, where ASSERT and EXPECT report
    // for the test itself.
    bool hiddenShown = true;
    bool bytesEnabledAtStart = false;
    bool bytesAfterUncheck = true;
    bool bytesEnabledAfterRecheck = false;
    const std::optional<OptionValues> result = edit([&] {
        settingsTabFirst = child<QTabWidget>(dialog, "pages")->currentWidget() == child<QWidget>(dialog, "settingsTab");
        countHasFocus = dialog.focusWidget() == child<QLineEdit>(dialog, "historyCount");
        EXPECT_EQ(child<QLineEdit>(dialog, "historyCount")->text(), "300");
        EXPECT_EQ(child<QLineEdit>(dialog, "imageEditor")->text(), "/usr/bin/old-editor");
        EXPECT_TRUE(child<QCheckBox>(dialog, "progressBar")->isChecked());
        EXPECT_FALSE(child<QCheckBox>(dialog, "stopButton")->isChecked());
        EXPECT_TRUE(child<QCheckBox>(dialog, "bytesInProgress")->isChecked());
        EXPECT_TRUE(child<QCheckBox>(dialog, "receiveToDisk")->isChecked());
        // The byte rate and hard-disk boxes and the trial label must stay hidden, though the
        // dialog still holds their values.
        hiddenShown = child<QCheckBox>(dialog, "bytesInProgress")->isVisibleTo(&dialog) || child<QCheckBox>(dialog, "receiveToDisk")->isVisibleTo(&dialog) ||
                      child<QLabel>(dialog, "trialLabel")->isVisibleTo(&dialog);
        bytesEnabledAtStart = child<QCheckBox>(dialog, "bytesInProgress")->isEnabled();

        child<QTabWidget>(dialog, "pages")->setCurrentWidget(child<QWidget>(dialog, "otherTab"));
        // A real click near the box's indicator goes through the user-input path that also
        // unchecks and disables the byte rate box.
        QTest::mouseClick(child<QCheckBox>(dialog, "progressBar"), Qt::LeftButton, {}, QPoint(8, 10));  // off
        bytesAfterUncheck = child<QCheckBox>(dialog, "bytesInProgress")->isChecked() || child<QCheckBox>(dialog, "bytesInProgress")->isEnabled();
        QTest::mouseClick(child<QCheckBox>(dialog, "progressBar"), Qt::LeftButton, {}, QPoint(8, 10));  // on again
        // Checking the progress box again re-enables the byte rate box but leaves it unchecked,
        // which is why bytesInProgress comes back false.
        bytesEnabledAfterRecheck = child<QCheckBox>(dialog, "bytesInProgress")->isEnabled();
        QTest::mouseClick(child<QCheckBox>(dialog, "stopButton"), Qt::LeftButton, {}, QPoint(8, 10));
        child<QPushButton>(dialog, "okButton")->click();
    });
    EXPECT_TRUE(settingsTabFirst);
    EXPECT_TRUE(countHasFocus);
    EXPECT_FALSE(hiddenShown);
    EXPECT_TRUE(bytesEnabledAtStart);
    EXPECT_FALSE(bytesAfterUncheck) << "clicking the progress box unchecks and disables the byte rate";
    EXPECT_TRUE(bytesEnabledAfterRecheck);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->historyLimit, 300);
    EXPECT_EQ(result->imageEditor, "/usr/bin/old-editor");
    EXPECT_TRUE(result->progressBar);
    // The click above turned the stop button on.
    EXPECT_TRUE(result->stopButton);
    EXPECT_FALSE(result->bytesInProgress);
    EXPECT_TRUE(result->receiveToDisk) << "the hidden hard-disk value survives a confirmation";

    // Without a progress bar the byte rate cannot be switched on.
    current.progressBar = false;
    bool bytesEnabled = true;
    (void)edit([&] {
        bytesEnabled = child<QCheckBox>(dialog, "bytesInProgress")->isEnabled();
        child<QPushButton>(dialog, "cancelButton")->click();
    });
    EXPECT_FALSE(bytesEnabled);
}

TEST_F(OptionDialogTest, BrowseFillsTheEditorPath)
{
    OptionsDialog::FileRequest asked;
    QString answer = QStringLiteral("/opt/paint/bin/paint");
    // Replaces the file chooser. The dialog must pass itself as parent; the request is kept for
    // the filter checks.
    dialog.chooseFile = [&](QWidget* parent, const OptionsDialog::FileRequest& request) {
        EXPECT_EQ(parent, &dialog);
        asked = request;
        return answer;
    };
    const std::optional<OptionValues> result = edit([&] {
        QTest::mouseClick(child<QPushButton>(dialog, "browseButton"), Qt::LeftButton);
        EXPECT_EQ(child<QLineEdit>(dialog, "imageEditor")->text(), "/opt/paint/bin/paint");
        // An empty answer from the chooser must leave the editor path as it was.
        answer.clear();  // the user closed the file dialog without a choice
        QTest::mouseClick(child<QPushButton>(dialog, "browseButton"), Qt::LeftButton);
        EXPECT_EQ(child<QLineEdit>(dialog, "imageEditor")->text(), "/opt/paint/bin/paint");
        child<QPushButton>(dialog, "okButton")->click();
    });
    EXPECT_TRUE(asked.filters.contains("*.exe (*.exe)")) << asked.filters.join(";;").toStdString();
    // Editors here have no extension; the dialog must be able to show them.
    EXPECT_TRUE(asked.filters.last().endsWith("(*)")) << asked.filters.join(";;").toStdString();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->imageEditor, "/opt/paint/bin/paint");
}

// Confirmed values reach the settings and the file; cancelled ones touch neither.
TEST_F(OptionDialogTest, ConfirmStoresAndCancelLeavesSettingsAndFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("Kestrin.ini");
    const SettingsFile file(path);
    Settings settings;
    settings.url = QStringLiteral("http://127.0.0.1/a.jpg");
    settings.historyLimit = 300;
    settings.imageEditor = QStringLiteral("/usr/bin/old-editor");
    settings.bytesInProgress = false;
    settings.stopButton = false;
    // The file is saved first, and its bytes are kept, so the cancelled run can be shown to leave
    // it byte for byte the same.
    ASSERT_TRUE(file.save(settings));
    const QByteArray before = readAll(path);
    ASSERT_FALSE(before.isEmpty());

    current = OptionRules::fromSettings(settings);
    const std::optional<OptionValues> cancelled = edit([&] {
        child<QLineEdit>(dialog, "historyCount")->setText("999");
        child<QLineEdit>(dialog, "imageEditor")->setText("/usr/bin/other");
        QTest::mouseClick(child<QCheckBox>(dialog, "progressBar"), Qt::LeftButton, {}, QPoint(8, 10));
        // Escape cancels after three edits: edit() gives nothing, confirmed() is false, and
        // neither the file nor settings change.
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    EXPECT_FALSE(cancelled);
    EXPECT_FALSE(dialog.confirmed());
    EXPECT_EQ(readAll(path), before);
    EXPECT_EQ(settings.historyLimit, 300);

    const std::optional<OptionValues> confirmed = edit([&] {
        child<QLineEdit>(dialog, "historyCount")->setText("500");
        child<QLineEdit>(dialog, "imageEditor")->setText("/usr/bin/paint");
        child<QCheckBox>(dialog, "stopButton")->setChecked(true);
        child<QPushButton>(dialog, "okButton")->click();
    });
    ASSERT_TRUE(confirmed);
    // Only applyConfirmed carries the confirmed values into settings and the file; its error text
    // is shown if it fails.
    const Status applied = OptionRules::applyConfirmed(*confirmed, settings, file);
    ASSERT_TRUE(applied) << applied.error().text().toStdString();
    EXPECT_EQ(settings.historyLimit, 500);
    EXPECT_EQ(settings.imageEditor, "/usr/bin/paint");
    EXPECT_TRUE(settings.stopButton);
    EXPECT_TRUE(settings.bytesInProgress);

    IniFile ini(path);
    ASSERT_TRUE(ini.load());
    // The ini keeps these options in the COMMON section under the names LOG, GRFEDIT, PROGRESSBAR,
    // BYTES, HDSAVE, STOPBTN and URL.
    EXPECT_EQ(ini.readInteger(u"COMMON", u"LOG", 0), 500);
    EXPECT_EQ(ini.readString(u"COMMON", u"GRFEDIT"), "/usr/bin/paint");
    EXPECT_EQ(ini.readInteger(u"COMMON", u"PROGRESSBAR", -1), 1);
    EXPECT_EQ(ini.readInteger(u"COMMON", u"BYTES", -1), 1);
    EXPECT_EQ(ini.readInteger(u"COMMON", u"HDSAVE", -1), 0);
    // The stop button is on in settings, but applyConfirmed leaves STOPBTN in the file at 0.
    EXPECT_EQ(ini.readInteger(u"COMMON", u"STOPBTN", -1), 0) << "written with the settings on close";
    // The URL, which the dialog does not edit, is rewritten unchanged.
    EXPECT_EQ(ini.readString(u"COMMON", u"URL"), "http://127.0.0.1/a.jpg");
}

} // namespace
