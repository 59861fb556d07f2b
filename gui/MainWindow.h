#pragma once

#include "app/ScreenshotFile.h"
#include "history/HistorySelection.h"
#include "measure/MeasurementRun.h"
#include "measure/MeasurementView.h"
#include "measure/TargetList.h"
#include "measure/TimerMeasurement.h"

#include <QWidget>

#include <memory>

class AppController;
class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;
class HistoryWindow;
class OptionsDialog;
class PostingWindow;
class ScreenCapture;
class TimerDialog;

// The main window: URL box, start and stop, results, personal best, progress, history list and the
// toolbar used as a menu bar. It shows what the measurement run decides and forwards commands to the run
// and to the controller. Tests reach its widgets by their object names.
class MainWindow : public QWidget, public MeasurementView, public TimerView
{
    Q_OBJECT

public:
    // Fills itself from the controller's session: URL box, personal URLs, best, history, and the fixed
    // targets once the controller has fetched them.
    explicit MainWindow(AppController& controller, QWidget* parent = nullptr);
    ~MainWindow() override;

    MeasurementRun& run() { return *m_run; }
    TimerMeasurement& timer() { return *m_timer; }
    OptionsDialog& optionsDialog() { return *m_optionsDialog; }
    TimerDialog& timerDialog() { return *m_timerDialog; }
    ScreenCapture& screenCapture() { return *m_capture; }
    // Created by their first opening; null until then.
    HistoryWindow* historyWindow() const { return m_historyWindow; }
    PostingWindow* postingWindow() const { return m_postingWindow; }

    // Fixed targets for the targets menu, in server order.
    void setFixedTargets(const FixedTargets& targets);
    void setUrlBoxText(const QString& text);
    // Re-reads the history list from the store.
    void refreshHistoryList();
    // Shows, restores, raises and activates the window (a second start asked for it).
    void bringToFront();

    // Commands.
    void requestStart();        // asks first
    void start();               // without the question
    void stop();
    void clearPersonalBest();
    void selectPersonalBest();
    void deleteSelectedHistory();
    void deleteAllHistory();
    void copyAllHistory();
    void copySelectedHistory();
    void postSelectedResult();
    void registerPersonalUrl(); // the URL box text
    void deletePersonalUrl();
    void showOptions();
    void showTimer();
    // Modal "履歴一覧" on a copy of the history; its edits are taken back when it closes.
    void showHistory();
    // The posting window for one postable history line, with the PC report of this machine.
    void openPosting(const QString& historyLine);
    void showVersionInfo();
    // Saves a picture of this window; `open`: then opens it in the editor of the settings.
    void saveScreenshot(ScreenshotFile::Format format, bool open);
    // While a save waits for the data folder: the wait message in the status bar and a wait cursor, and
    // the window takes no input.
    void showWaitingForDataFolder(bool waiting);

    // TimerView
    void setTimerStatusText(const QString& text) override;
    void setTimerCommandLock(bool locked) override;
    QString urlBoxText() const override;

    // MeasurementView
    void showWarning(const Error& warning) override;
    void showError(const Error& error) override;
    void setRunStateText(const QString& text) override;
    void showControls(const RunControls& controls) override;
    void clearResults() override;
    void showMeasurementDate(const QString& dateText) override;
    void showResult(const ResultFigures& figures) override;
    void showPersonalBest(const PersonalBest& best) override;
    void historyChanged() override;
    void setProgressVisible(bool visible) override;
    void showProgress(int64_t position, int64_t maximum, const QString& text) override;
    void stopTimerAfterFailure() override;

signals:
    // The posting command chose this history line.
    void postRequested(const QString& line);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildWindow();
    void buildMenus();
    void updateLocks();
    void applyGroupColours();
    void applyHistoryEdit(const QStringList& edited);
    void setPersonalUrls(const QStringList& urls);
    void focusUrlBox();
    HistorySelection historySelection() const;

    AppController& m_controller;
    MeasurementRun* m_run = nullptr;      // the controller's, with this window as its view
    TimerMeasurement* m_timer = nullptr;  // likewise
    RunControls m_runControls;
    bool m_inputHeld = false;             // a save waits for the data folder
    bool m_savedOnClose = false;
    bool m_timerLocked = false;
    bool m_warningsShown = false;
    QList<QAction*> m_fixedTargetActions;

    QWidget* m_toolBar = nullptr;  // the menu buttons' row
    QWidget* m_toolBand = nullptr;
    QWidget* m_urlPanel = nullptr;
    QComboBox* m_urlBox = nullptr;
    QGroupBox* m_resultGroup = nullptr;
    QGroupBox* m_bestGroup = nullptr;
    QGroupBox* m_progressGroup = nullptr;
    QLabel* m_progressLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QPushButton* m_registerUrlButton = nullptr;
    QPushButton* m_startButton = nullptr;
    QPushButton* m_deleteUrlButton = nullptr;
    QPushButton* m_stopButton = nullptr;
    QWidget* m_historyPanel = nullptr;
    QListWidget* m_historyList = nullptr;
    QPushButton* m_deleteSelectedButton = nullptr;
    QPushButton* m_deleteAllButton = nullptr;
    QPushButton* m_postButton = nullptr;
    QPushButton* m_copyAllButton = nullptr;
    QPushButton* m_copySelectedButton = nullptr;
    QLabel* m_timerStatus = nullptr;  // first status panel
    QLabel* m_runStatus = nullptr;    // second status panel
    QString m_textBeforeWaiting;      // the panel's text while the wait message covers it
    QLabel* m_sizeLabel = nullptr;
    QLabel* m_dateLabel = nullptr;
    QLabel* m_kbpsLabel = nullptr;
    QLabel* m_mbpsLabel = nullptr;
    QLabel* m_elapsedLabel = nullptr;
    QLabel* m_bytesPerSecondLabel = nullptr;
    QLabel* m_bpsLabel = nullptr;
    QLabel* m_bestDateLabel = nullptr;
    QLabel* m_bestKbpsLabel = nullptr;
    QLabel* m_bestMbpsLabel = nullptr;
    QMenu* m_targetsMenu = nullptr;
    QMenu* m_personalUrlsMenu = nullptr;
    QAction* m_startAction = nullptr;
    QAction* m_timerAction = nullptr;
    QList<QToolButton*> m_menuButtons;  // one per menu, file menu first
    OptionsDialog* m_optionsDialog = nullptr;
    TimerDialog* m_timerDialog = nullptr;
    HistoryWindow* m_historyWindow = nullptr;
    PostingWindow* m_postingWindow = nullptr;
    std::unique_ptr<ScreenCapture> m_capture;
};
