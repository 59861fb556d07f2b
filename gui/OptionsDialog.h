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

    // The user confirmed valid values at the last opening.
    bool confirmed() const { return result() == QDialog::Accepted; }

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

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildWindow();
    void confirmClicked();
    void browseClicked();

    QTabWidget* m_pages = nullptr;
    QWidget* m_settingsTab = nullptr;
    QWidget* m_otherTab = nullptr;
    QLineEdit* m_historyCount = nullptr;
    QLineEdit* m_imageEditor = nullptr;
    QPushButton* m_browseButton = nullptr;
    QCheckBox* m_progressBar = nullptr;
    QCheckBox* m_stopButton = nullptr;
    QCheckBox* m_bytesInProgress = nullptr; // never visible
    QCheckBox* m_receiveToDisk = nullptr;   // never visible
    QLabel* m_trialLabel = nullptr;         // never visible
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QStatusBar* m_statusBar = nullptr;
};
