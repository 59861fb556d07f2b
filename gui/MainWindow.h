#pragma once

#include "measure/MeasurementRun.h"
#include "app/OptionRules.h"
#include "history/HistorySelection.h"
#include "measure/MeasurementView.h"
#include "measure/TimerMeasurement.h"

#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QToolBar;
class OptionsDialog;
class TimerDialog;

// The main window: URL box, start and stop, results, personal best, progress, history list and the
// toolbar used as a menu bar. It shows what the measurement run decides and forwards commands to it.
class MainWindow : public QWidget, public MeasurementView, public TimerView
{
    Q_OBJECT

public:
    explicit MainWindow(MeasurementStore& store, QWidget* parent = nullptr);
    ~MainWindow() override;

    MeasurementRun& run() { return *m_run; }

    // Fixed targets for the targets menu, in server order.
    void setFixedTargets(const QStringList& names, const QStringList& urls);
    // Called when the window is about to close, after the close was allowed.
    std::function<void()> onClosing;

    // Commands.
    void Button3Click();  // start, after the question
    void btnStopClick();
    void N18Click();      // clear personal best
    void S1Click();       // select personal best
    void Button6Click();  // delete selected history lines
    void Button7Click();  // delete all history lines
    void Button9Click();  // copy all history lines
    void Button10Click(); // copy selected history lines
    void Button8Click();  // post the selected result
    std::function<void(const QString& line)> onPost;  // opens the posting window
    void Button2Click();  // register the URL box text as a personal URL
    void Button5Click();  // delete it from the personal URLs
    std::function<void()> onClearPersonalBest;
    // Writes an edited history: `seen` is the list the command started from. Without it the store's list
    // is replaced in memory and saved.
    std::function<bool(const QStringList& seen, const QStringList& edited)> commitHistoryEdit;
    // Register and delete personal URLs: they return the warning to show (empty when done) and the new
    // personal URL list.
    std::function<QString(const QString& urlBoxText, QStringList* personalUrls)> registerPersonalUrl;
    std::function<QString(const QString& urlBoxText, QStringList* personalUrls)> deletePersonalUrl;
    void setPersonalUrls(const QStringList& urls);

    void N12Click();  // options
    void N13Click();  // timer measurement
    TimerMeasurement& timer() { return *m_timer; }
    // The options as stored, and what to do with confirmed ones; set at start-up.
    std::function<OptionValues()> currentOptions;
    std::function<void(const OptionValues&)> onOptionsConfirmed;
    OptionsDialog* frmOption = nullptr;
    TimerDialog* frmTimer = nullptr;

    // TimerView
    void setTimerStatusText(const QString& text) override;
    void setTimerCommandLock(bool locked) override;

    // Re-reads the history list from the store.
    void refreshHistoryList();

    // MeasurementView
    void showWarning(const QString& text) override;
    void showError(const QString& text) override;
    void setRunStateText(const QString& text) override;
    void setRunLocked(bool locked) override;
    void setCommandLocked(bool locked) override;
    void setStartStopVisible(bool startVisible, bool stopVisible) override;
    void clearResults() override;
    void showMeasurementDate(const QString& dateText) override;
    void showResult(const ResultFigures& figures) override;
    void showPersonalBest(const PersonalBest& best) override;
    void historyChanged() override;
    void setProgressVisible(bool visible) override;
    void showProgress(int64_t position, int64_t maximum, const QString& text) override;
    void stopTimerAfterFailure() override;

    // Controls, named as the rest of the program refers to them.
    QToolBar* ToolBar1 = nullptr;
    QWidget* CoolBar1 = nullptr;
    QWidget* Panel2 = nullptr;
    QComboBox* edit1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QGroupBox* grpboxProg = nullptr;
    QLabel* lblFileSize = nullptr;
    QProgressBar* Prog = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* btnStop = nullptr;
    QWidget* Panel1 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QPushButton* Button6 = nullptr;
    QPushButton* Button7 = nullptr;
    QPushButton* Button8 = nullptr;
    QPushButton* Button9 = nullptr;
    QPushButton* Button10 = nullptr;
    QStatusBar* dfsStatusBar1 = nullptr;
    QLabel* statusTimer = nullptr;  // first panel
    QLabel* statusRun = nullptr;    // second panel

    // Result labels.
    QLabel* lblSize = nullptr;
    QLabel* lblDate = nullptr;
    QLabel* lblKbps = nullptr;
    QLabel* lblMbps = nullptr;
    QLabel* lblElapsed = nullptr;
    QLabel* lblByteSec = nullptr;
    QLabel* lblBps = nullptr;
    QLabel* lblBestDate = nullptr;
    QLabel* lblBestKbps = nullptr;
    QLabel* lblBestMbps = nullptr;

    // Menus and the commands the locks switch.
    QMenu* menuFile = nullptr;
    QMenu* menuEdit = nullptr;
    QMenu* menuTargets = nullptr;
    QMenu* menuTools = nullptr;
    QMenu* menuOptions = nullptr;
    QMenu* menuHelp = nullptr;
    QMenu* menuPersonalUrls = nullptr;
    QAction* N2 = nullptr;   // file: start
    QAction* N13 = nullptr;  // file: timer
    QAction* Exit1 = nullptr;
    QList<QAction*> toolbarMenus;  // one per menu, file menu first

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildWindow();
    void buildMenus();
    void startRequested();
    void applyHistoryEdit(const QStringList& edited);
    HistorySelection historySelection() const;

    MeasurementStore& m_store;
    std::unique_ptr<MeasurementRun> m_run;
    std::unique_ptr<TimerMeasurement> m_timer;  // after the run: it goes first
    QList<QAction*> m_fixedTargetActions;
    QStringList m_fixedNames;
    QStringList m_fixedUrls;
};
