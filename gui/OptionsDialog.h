#pragma once

#include "app/OptionRules.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;

// The options dialog "設定": history count and image editor on the first tab, the progress-bar and
// stop-button switches on the second. Created once by the main window and reused.
class OptionsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit OptionsDialog(QWidget* parent = nullptr);

    // Fills the dialog from `current`, shows it modally centred on its owner and returns the confirmed
    // values, or nothing when the user cancelled.
    std::optional<OptionValues> edit(const OptionValues& current);

    void fill(const OptionValues& values);
    // The controls' values; the history count is only meaningful after a confirmation.
    OptionValues values() const;

    // 1 when the user confirmed valid values, 0 otherwise.
    int intOKFlg = 0;

    // What "参照" asks the file dialog for.
    struct FileRequest
    {
        QString caption;
        QString initialName;
        QStringList filters;
        QString selectedFilter;
    };
    // Answers "参照": returns the chosen file's full path, or an empty text when nothing was chosen.
    // A native file dialog by default; tests put their own answer here.
    std::function<QString(QWidget* parent, const FileRequest& request)> chooseFile;

    // Commands.
    void confirmClicked();
    void browseClicked();

    // Controls, named as the rest of the program refers to them.
    QTabWidget* PageControl1 = nullptr;
    QWidget* tabSettings = nullptr;
    QWidget* tabOther = nullptr;
    QLineEdit* eRirekilogsu = nullptr;
    QLineEdit* eGrEditname = nullptr;
    QPushButton* btnBrowse = nullptr;
    QCheckBox* chkPROGRESSBAR = nullptr;
    QCheckBox* chkStopBtn = nullptr;
    QCheckBox* chkBytes = nullptr;   // never visible
    QCheckBox* chkHddSave = nullptr; // never visible
    QLabel* lblTrial = nullptr;      // never visible
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QStatusBar* StatusBar1 = nullptr;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildWindow();
};
