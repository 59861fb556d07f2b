#include "gui/MessageBox.h"
#include "app/OptionRules.h"
#include "gui/OptionsDialog.h"
#include "support/IniFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "GuiTestApp.h"

#include <gtest/gtest.h>

#include <functional>

namespace {


QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class OptionDialogTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { guiApplication(); }

    void SetUp() override
    {
        MessageBox::setAutomatic(true);
        MessageBox::shownMessages().clear();
        current.historyLimit = 300;
        current.imageEditor = QStringLiteral("/usr/bin/old-editor");
        current.progressBar = true;
        current.stopButton = false;
        current.bytesInProgress = true;
        current.receiveToDisk = true;
    }

    // Opens the dialog modally with `current` and lets `whileOpen` work the open dialog; it must close it.
    std::optional<OptionValues> edit(const std::function<void()>& whileOpen)
    {
        bool ran = false;
        QTimer::singleShot(0, &dialog, [&] {
            ran = true;
            whileOpen();
            if (dialog.isVisible()) {
                ADD_FAILURE() << "the dialog was left open";
                dialog.reject();
            }
        });
        const std::optional<OptionValues> result = dialog.edit(current);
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
        int accepted; // 0: refused with `message`
        QString message;
    };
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
            dialog.PageControl1->setCurrentWidget(dialog.tabOther);
            dialog.chkStopBtn->setFocus();
            dialog.eRirekilogsu->setText(c.text);  // as pasted: typing allows digits only
            dialog.btnOK->click();
            stayedOpen = dialog.isVisible();
            focusBack = dialog.focusWidget() == dialog.eRirekilogsu;
            if (stayedOpen)
                dialog.btnCancel->click();
        });
        if (c.accepted) {
            ASSERT_TRUE(result);
            EXPECT_EQ(result->historyLimit, c.accepted);
            EXPECT_EQ(dialog.intOKFlg, 1);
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
    bool hiddenShown = true;
    bool bytesEnabledAtStart = false;
    bool bytesAfterUncheck = true;
    bool bytesEnabledAfterRecheck = false;
    const std::optional<OptionValues> result = edit([&] {
        settingsTabFirst = dialog.PageControl1->currentWidget() == dialog.tabSettings;
        countHasFocus = dialog.focusWidget() == dialog.eRirekilogsu;
        EXPECT_EQ(dialog.eRirekilogsu->text(), "300");
        EXPECT_EQ(dialog.eGrEditname->text(), "/usr/bin/old-editor");
        EXPECT_TRUE(dialog.chkPROGRESSBAR->isChecked());
        EXPECT_FALSE(dialog.chkStopBtn->isChecked());
        EXPECT_TRUE(dialog.chkBytes->isChecked());
        EXPECT_TRUE(dialog.chkHddSave->isChecked());
        hiddenShown = dialog.chkBytes->isVisibleTo(&dialog) || dialog.chkHddSave->isVisibleTo(&dialog) ||
                      dialog.lblTrial->isVisibleTo(&dialog);
        bytesEnabledAtStart = dialog.chkBytes->isEnabled();

        dialog.PageControl1->setCurrentWidget(dialog.tabOther);
        QTest::mouseClick(dialog.chkPROGRESSBAR, Qt::LeftButton, {}, QPoint(8, 10));  // off
        bytesAfterUncheck = dialog.chkBytes->isChecked() || dialog.chkBytes->isEnabled();
        QTest::mouseClick(dialog.chkPROGRESSBAR, Qt::LeftButton, {}, QPoint(8, 10));  // on again
        bytesEnabledAfterRecheck = dialog.chkBytes->isEnabled();
        QTest::mouseClick(dialog.chkStopBtn, Qt::LeftButton, {}, QPoint(8, 10));
        dialog.btnOK->click();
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
    EXPECT_TRUE(result->stopButton);
    EXPECT_FALSE(result->bytesInProgress);
    EXPECT_TRUE(result->receiveToDisk) << "the hidden hard-disk value survives a confirmation";

    // Without a progress bar the byte rate cannot be switched on.
    current.progressBar = false;
    bool bytesEnabled = true;
    (void)edit([&] {
        bytesEnabled = dialog.chkBytes->isEnabled();
        dialog.btnCancel->click();
    });
    EXPECT_FALSE(bytesEnabled);
}

TEST_F(OptionDialogTest, BrowseFillsTheEditorPath)
{
    OptionsDialog::FileRequest asked;
    QString answer = QStringLiteral("/opt/paint/bin/paint");
    dialog.chooseFile = [&](QWidget* parent, const OptionsDialog::FileRequest& request) {
        EXPECT_EQ(parent, &dialog);
        asked = request;
        return answer;
    };
    const std::optional<OptionValues> result = edit([&] {
        QTest::mouseClick(dialog.btnBrowse, Qt::LeftButton);
        EXPECT_EQ(dialog.eGrEditname->text(), "/opt/paint/bin/paint");
        answer.clear();  // the user closed the file dialog without a choice
        QTest::mouseClick(dialog.btnBrowse, Qt::LeftButton);
        EXPECT_EQ(dialog.eGrEditname->text(), "/opt/paint/bin/paint");
        dialog.btnOK->click();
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
    ASSERT_TRUE(file.save(settings));
    const QByteArray before = readAll(path);
    ASSERT_FALSE(before.isEmpty());

    current = OptionRules::fromSettings(settings);
    const std::optional<OptionValues> cancelled = edit([&] {
        dialog.eRirekilogsu->setText("999");
        dialog.eGrEditname->setText("/usr/bin/other");
        QTest::mouseClick(dialog.chkPROGRESSBAR, Qt::LeftButton, {}, QPoint(8, 10));
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(dialog.intOKFlg, 0);
    EXPECT_EQ(readAll(path), before);
    EXPECT_EQ(settings.historyLimit, 300);

    const std::optional<OptionValues> confirmed = edit([&] {
        dialog.eRirekilogsu->setText("500");
        dialog.eGrEditname->setText("/usr/bin/paint");
        dialog.chkStopBtn->setChecked(true);
        dialog.btnOK->click();
    });
    ASSERT_TRUE(confirmed);
    const Status applied = OptionRules::applyConfirmed(*confirmed, settings, file);
    ASSERT_TRUE(applied) << applied.error().text().toStdString();
    EXPECT_EQ(settings.historyLimit, 500);
    EXPECT_EQ(settings.imageEditor, "/usr/bin/paint");
    EXPECT_TRUE(settings.stopButton);
    EXPECT_TRUE(settings.bytesInProgress);

    IniFile ini(path);
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.readInteger(u"COMMON", u"LOG", 0), 500);
    EXPECT_EQ(ini.readString(u"COMMON", u"GRFEDIT"), "/usr/bin/paint");
    EXPECT_EQ(ini.readInteger(u"COMMON", u"PROGRESSBAR", -1), 1);
    EXPECT_EQ(ini.readInteger(u"COMMON", u"BYTES", -1), 1);
    EXPECT_EQ(ini.readInteger(u"COMMON", u"HDSAVE", -1), 0);
    EXPECT_EQ(ini.readInteger(u"COMMON", u"STOPBTN", -1), 0) << "written with the settings on close";
    EXPECT_EQ(ini.readString(u"COMMON", u"URL"), "http://127.0.0.1/a.jpg");
}

} // namespace
