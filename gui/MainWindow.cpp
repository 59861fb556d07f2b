/*
 * The main measuring window: a form laid out by absolute geometry, with the URL box, result,
 * transfer and best groups, progress, start and stop buttons, the history list and a status bar,
 * under a row of tool buttons that act as menus. User commands go to AppController and its run and
 * timer; results come back through the view methods (showResult, showProgress, showControls,
 * historyChanged and the rest), which attachViews registers and the destructor detaches. History
 * edits are computed by HistoryCommands from the store's lines and handed to the controller as a
 * working copy, after which the list is reloaded from the store. updateLocks merges the run's
 * locks with the timer's, and an application-wide event filter holds back this window's input
 * while the data folder is awaited.
 */
#include "gui/MainWindow.h"

#include "app/AppController.h"
#include "gui/HistoryWindow.h"
#include "gui/MessageBox.h"
#include "gui/OptionsDialog.h"
#include "gui/PostingWindow.h"
#include "gui/ScreenCapture.h"
#include "gui/TimerDialog.h"
#include "gui/VersionBox.h"
#include "gui/WindowFont.h"
#include "history/HistoryStore.h"
#include "history/HistoryCommands.h"
#include "history/HistoryWorkingList.h"
#include "measure/MeasureMessages.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>

#include <QCloseEvent>
#include <QKeyEvent>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QScreen>
#include <QTimer>

namespace {

// Tall enough for a Japanese font's captions without clipping; the URL row starts below it.
constexpr int kToolBandHeight = 24;

// Vertical centring is always added to whatever horizontal alignment is given.
QLabel* label(QWidget* parent, const QString& text, const QRect& geometry, Qt::Alignment align = Qt::AlignLeft)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(geometry);
    l->setAlignment(align | Qt::AlignVCenter);
    return l;
}

QPushButton* button(QWidget* parent, const QString& text, const QRect& geometry)
{
    auto* b = new QPushButton(text, parent);
    b->setGeometry(geometry);
    return b;
}

// A figure wider than its room (a 10 Gbit/s line's bytes per second has 13 digits before the point)
// is set smaller instead of being cut or running into its caption.
void setFigure(QLabel* figure, const QString& text)
{
    constexpr int kSmallest = 7;
    QFont font = windowFont();
    const int room = figure->contentsRect().width();
    // Shrinks one pixel at a time until the text fits the label's content width or the size
    // reaches 7 px; at 7 px the text is set even if it is still too wide.
    while (font.pixelSize() > kSmallest && QFontMetrics(font).horizontalAdvance(text) > room)
        font.setPixelSize(font.pixelSize() - 1);
    figure->setFont(font);
    figure->setText(text);
}

void colourText(QWidget* widget, const QColor& colour)
{
    // Only WindowText is changed, so the group's title and labels inside it that inherit the
    // palette take the colour.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

} // namespace

MainWindow::MainWindow(AppController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    AppSession& session = controller.session();
    // The widgets and menus must exist before attachViews and the calls below, which reach
    // m_urlBox, the labels and the menus.
    buildWindow();
    buildMenus();
    controller.attachViews(*this, *this);
    m_run = &controller.run();
    m_timer = &controller.timer();
    m_optionsDialog = new OptionsDialog(this);
    m_timerDialog = new TimerDialog(this);
    m_capture = std::make_unique<ScreenCapture>();
    connect(this, &MainWindow::postRequested, this, &MainWindow::openPosting);

    // Starts with empty results and hidden progress, then applies the run's controls, which also
    // sets the locks through updateLocks.
    clearResults();
    setProgressVisible(false);
    showControls(m_run->controls());
    setRunStateText(MeasureMessages::kModeText);

    setFixedTargets(session.targets().menuList());
    connect(&controller, &AppController::fixedTargetsChanged, this, &MainWindow::setFixedTargets);
    connect(&controller, &AppController::waitingForDataFolder, this, &MainWindow::showWaitingForDataFolder);
    setPersonalUrls(controller.personalUrls());
    // The saved URL is set after the personal URLs fill the combo box, so it is what the box
    // shows.
    m_urlBox->setCurrentText(session.settings().url);
    showPersonalBest(m_run->best());
    refreshHistoryList();
    // rect() already has its final size here because buildWindow fixed it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

MainWindow::~MainWindow()
{
    // Unregisters this window so the controller stops calling its view methods.
    m_controller.detachViews();
}

void MainWindow::buildWindow()
{
    setWindowTitle(AppConstants::kMainCaption.toString());
    setFont(windowFont());
    // The absolute geometries below assume exactly 465×403; the status bar takes the bottom 19 px,
    // from y 384.
    setFixedSize(465, 403);
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);

    // A row of menu buttons in a plain layout: a tool bar hides what does not fit behind an extension
    // button, and a Japanese font is wide enough for that.
    m_toolBand = new QWidget(this);
    // The band and the bar are nested so that two locks can disable them separately: the band
    // follows the run lock, the bar the run's command lock (see updateLocks).
    m_toolBand->setGeometry(0, 0, 465, kToolBandHeight);
    m_toolBar = new QWidget(m_toolBand);
    m_toolBar->setGeometry(0, 0, 465, kToolBandHeight);
    auto* toolLayout = new QHBoxLayout(m_toolBar);
    toolLayout->setContentsMargins(2, 0, 2, 0);
    toolLayout->setSpacing(0);

    label(this, QStringLiteral("測定先URL："), QRect(14, 36, 64, 20));
    m_urlPanel = new QWidget(this);
    m_urlPanel->setGeometry(78, 30, 379, 29);
    m_urlBox = new QComboBox(m_urlPanel);
    m_urlBox->setEditable(true);
    m_urlBox->setGeometry(3, 5, 355, 20);
    m_urlBox->setInsertPolicy(QComboBox::NoInsert);
    m_urlBox->setToolTip(QStringLiteral("測定ファイルのURLを入力してください。"));
    // Input methods are turned off for the URL box.
    m_urlBox->setAttribute(Qt::WA_InputMethodEnabled, false);
    // Enter in the URL box is the start button's key. The key is taken here, before the combo box passes
    // it on a second time.
    m_urlBox->installEventFilter(this);
    m_urlBox->lineEdit()->installEventFilter(this);

    auto* resultGroup = new QGroupBox(QStringLiteral("測定結果"), this);
    resultGroup->setGeometry(4, 65, 179, 147);
    m_resultGroup = resultGroup;
    const Qt::Alignment right = Qt::AlignRight;
    label(resultGroup, QStringLiteral("ファイルサイズ："), QRect(8, 16, 160, 14));
    m_sizeLabel = label(resultGroup, {}, QRect(8, 30, 163, 14), right);
    label(resultGroup, QStringLiteral("測定日時："), QRect(8, 46, 160, 14));
    m_dateLabel = label(resultGroup, {}, QRect(8, 60, 163, 14), right);
    label(resultGroup, QStringLiteral("速度："), QRect(8, 78, 160, 14));
    m_kbpsLabel = label(resultGroup, {}, QRect(4, 94, 167, 18), right);
    m_mbpsLabel = label(resultGroup, {}, QRect(4, 116, 167, 18), right);
    m_kbpsLabel->setFont(windowFont(13, true));
    m_mbpsLabel->setFont(windowFont(13, true));

    auto* transferGroup = new QGroupBox(this);
    transferGroup->setGeometry(184, 74, 279, 61);
    // Each figure starts where its caption ends, so that a long figure can never run into it.
    const auto figureRow = [&](const QString& caption, int y, const char* captionName) {
        QLabel* captionLabel = label(transferGroup, caption, QRect(8, y, 130, 16));
        captionLabel->setObjectName(QLatin1String(captionName));
        captionLabel->setFixedWidth(captionLabel->sizeHint().width());
        const int left = captionLabel->geometry().right() + 1;
        return label(transferGroup, {}, QRect(left, y, 271 - left, 16), right);
    };
    m_elapsedLabel = figureRow(QStringLiteral("DL完了までの経過時間："), 6, "elapsedCaption");
    m_bytesPerSecondLabel = figureRow(QStringLiteral("DL完了時最大DL速度："), 22, "bytesPerSecondCaption");
    m_bpsLabel = figureRow(QStringLiteral("DL完了時の速度："), 38, "bpsCaption");

    auto* bestGroup = new QGroupBox(QStringLiteral("自己最速記録"), this);
    bestGroup->setGeometry(184, 137, 279, 77);
    m_bestGroup = bestGroup;
    // Needs both group pointers set; it runs here once and again on each palette change.
    applyGroupColours();
    m_bestDateLabel = label(bestGroup, {}, QRect(8, 18, 263, 16), right);
    m_bestKbpsLabel = label(bestGroup, {}, QRect(8, 36, 263, 16), right);
    m_bestMbpsLabel = label(bestGroup, {}, QRect(8, 54, 263, 16), right);

    m_progressGroup = new QGroupBox(QStringLiteral("進捗状況"), this);
    m_progressGroup->setGeometry(3, 217, 359, 45);
    m_progressLabel = label(m_progressGroup, {}, QRect(6, 14, 347, 14), right);
    m_progressBar = new QProgressBar(m_progressGroup);
    m_progressBar->setGeometry(6, 31, 347, 10);
    m_progressBar->setTextVisible(false);
    // A range of 0 to 1000 lets showProgress set the bar in tenths of a percent.
    m_progressBar->setRange(0, 1000);

    m_stopButton = button(this, QStringLiteral("測定停止"), QRect(365, 230, 93, 32));
    // The two buttons share one place; showControls decides which is visible.
    m_startButton = button(this, QStringLiteral("測定開始"), QRect(365, 230, 93, 31));
    m_startButton->raise();  // the start button lies on top of the stop button
    connect(m_startButton, &QPushButton::clicked, this, &MainWindow::requestStart);
    connect(m_stopButton, &QPushButton::clicked, this, &MainWindow::stop);

    m_historyPanel = new QWidget(this);
    m_historyPanel->setGeometry(2, 264, 463, 92);
    m_historyList = new QListWidget(m_historyPanel);
    m_historyList->setGeometry(0, 0, 461, 92);
    m_historyList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The list takes focus only by click, not by Tab.
    m_historyList->setFocusPolicy(Qt::ClickFocus);

    m_deleteAllButton = button(this, QStringLiteral("全履歴削除"), QRect(7, 358, 87, 23));
    m_deleteSelectedButton = button(this, QStringLiteral("履歴削除(選択)"), QRect(95, 358, 87, 23));
    m_copyAllButton = button(this, QStringLiteral("すべてコピー"), QRect(187, 358, 87, 23));
    m_copySelectedButton = button(this, QStringLiteral("選択コピー"), QRect(275, 358, 87, 23));
    m_postButton = button(this, QStringLiteral("投稿"), QRect(370, 358, 87, 23));
    for (QPushButton* b : {m_deleteSelectedButton, m_deleteAllButton, m_postButton, m_copyAllButton, m_copySelectedButton})
        b->setFocusPolicy(Qt::ClickFocus);  // skipped by Tab
    connect(m_deleteSelectedButton, &QPushButton::clicked, this, &MainWindow::deleteSelectedHistory);
    connect(m_deleteAllButton, &QPushButton::clicked, this, &MainWindow::deleteAllHistory);
    connect(m_postButton, &QPushButton::clicked, this, &MainWindow::postSelectedResult);
    connect(m_copyAllButton, &QPushButton::clicked, this, &MainWindow::copyAllHistory);
    connect(m_copySelectedButton, &QPushButton::clicked, this, &MainWindow::copySelectedHistory);

    auto* statusBar = new QStatusBar(this);
    statusBar->setGeometry(0, 384, 465, 19);
    statusBar->setSizeGripEnabled(false);
    m_timerStatus = new QLabel(statusBar);
    m_timerStatus->setFixedWidth(310);
    m_runStatus = new QLabel(statusBar);
    statusBar->addWidget(m_timerStatus);
    statusBar->addWidget(m_runStatus, 1);  // the last panel takes the rest of the bar

    const std::pair<QObject*, const char*> names[] = {
        {m_toolBar, "toolBar"}, {m_toolBand, "toolBand"}, {m_urlPanel, "urlPanel"}, {m_urlBox, "urlBox"},
        {resultGroup, "resultGroup"}, {transferGroup, "transferGroup"}, {bestGroup, "bestGroup"},
        {m_progressGroup, "progressGroup"}, {m_progressLabel, "progressLabel"}, {m_progressBar, "progressBar"},
        {m_startButton, "startButton"}, {m_stopButton, "stopButton"}, {m_historyPanel, "historyPanel"},
        {m_historyList, "historyList"}, {m_deleteSelectedButton, "deleteSelectedButton"},
        {m_deleteAllButton, "deleteAllButton"}, {m_postButton, "postButton"}, {m_copyAllButton, "copyAllButton"},
        {m_copySelectedButton, "copySelectedButton"}, {statusBar, "statusBar"}, {m_timerStatus, "timerStatus"},
        {m_runStatus, "runStatus"}, {m_sizeLabel, "sizeLabel"}, {m_dateLabel, "dateLabel"},
        {m_kbpsLabel, "kbpsLabel"}, {m_mbpsLabel, "mbpsLabel"}, {m_elapsedLabel, "elapsedLabel"},
        {m_bytesPerSecondLabel, "bytesPerSecondLabel"}, {m_bpsLabel, "bpsLabel"},
        {m_bestDateLabel, "bestDateLabel"}, {m_bestKbpsLabel, "bestKbpsLabel"}, {m_bestMbpsLabel, "bestMbpsLabel"},
    };
    for (const auto& [object, name] : names)
        object->setObjectName(QLatin1String(name));
}

void MainWindow::buildMenus()
{
    // Each menu hangs from an instant-popup tool button added to the tool bar's layout and to
    // m_menuButtons in creation order; updateLocks depends on the file menu's button being at
    // index 0.
    auto addMenu = [this](const QString& caption, const char* name) {
        auto* menu = new QMenu(caption, this);
        menu->setObjectName(QLatin1String(name));
        auto* toolButton = new QToolButton(m_toolBar);
        toolButton->setObjectName(QLatin1String(name) + QStringLiteral("Button"));
        toolButton->setText(caption);  // the "&" letter is the button's Alt shortcut
        toolButton->setMenu(menu);
        toolButton->setPopupMode(QToolButton::InstantPopup);
        toolButton->setAutoRaise(true);
        toolButton->setFocusPolicy(Qt::NoFocus);  // as a menu bar: a focus frame would look like an open menu
        toolButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // Hides the drop-down arrow so the buttons look like menu bar entries.
        toolButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
        toolButton->setFixedHeight(kToolBandHeight);
        // The open menu holds the mouse, so the button never hears it leave and would keep its raised
        // frame after the menu closes.
        connect(menu, &QMenu::aboutToHide, toolButton, [toolButton] {
            // Deferred with a zero timer so the reset runs after the menu has finished hiding; the
            // hover flag is set from where the cursor really is.
            QTimer::singleShot(0, toolButton, [toolButton] {
                toolButton->setDown(false);
                toolButton->setAttribute(Qt::WA_UnderMouse,
                                         toolButton->rect().contains(toolButton->mapFromGlobal(QCursor::pos())));
                toolButton->update();
            });
        });
        // The cast holds because buildWindow gave m_toolBar a QHBoxLayout, so buildWindow must run
        // before this.
        static_cast<QHBoxLayout*>(m_toolBar->layout())->addWidget(toolButton);
        m_menuButtons << toolButton;
        return menu;
    };

    // Must stay the first menu: its button stays enabled under the timer lock, so timer
    // measurement can be switched off and the program ended.
    QMenu* fileMenu = addMenu(QStringLiteral("ファイル(&F)"), "fileMenu");
    m_startAction = fileMenu->addAction(QStringLiteral("測定開始"), this, &MainWindow::requestStart);
    m_timerAction = fileMenu->addAction(QStringLiteral("タイマー測定"), this, &MainWindow::showTimer);
    fileMenu->addSeparator();
    fileMenu->addAction(QStringLiteral("終了(&X)"), this, &QWidget::close);
    m_startAction->setObjectName(QStringLiteral("startAction"));
    m_timerAction->setObjectName(QStringLiteral("timerAction"));

    QMenu* editMenu = addMenu(QStringLiteral("編集(&E)"), "editMenu");
    editMenu->addMenu(QStringLiteral("クリア(&C)"))
        ->addAction(QStringLiteral("自己最速記録クリア(&J)"), this, &MainWindow::clearPersonalBest)
        ->setObjectName(QStringLiteral("clearBestAction"));
    editMenu->addSeparator();
    editMenu->addMenu(QStringLiteral("選択(&S)"))
        ->addAction(QStringLiteral("自己最速記録 選択(&S)"), this, &MainWindow::selectPersonalBest);

    m_targetsMenu = addMenu(QStringLiteral("測定先(&S)"), "targetsMenu");
    m_targetsMenu->addAction(QStringLiteral("測定先URL登録"), this, &MainWindow::registerPersonalUrl);
    m_targetsMenu->addAction(QStringLiteral("測定先URL削除"), this, &MainWindow::deletePersonalUrl);
    m_targetsMenu->addSeparator();
    // The fixed targets from setFixedTargets are appended after the last separator below this
    // submenu.
    m_personalUrlsMenu = m_targetsMenu->addMenu(QStringLiteral("個人登録 測定先URL"));
    m_personalUrlsMenu->setObjectName(QStringLiteral("personalUrlsMenu"));
    m_targetsMenu->addSeparator();

    QMenu* toolsMenu = addMenu(QStringLiteral("ツール(&T)"), "toolsMenu");
    QMenu* shots = toolsMenu->addMenu(QStringLiteral("スクリーンショット(&S)"));
    using Format = ScreenshotFile::Format;
    const struct
    {
        const char16_t* caption;
        const char* name;
        Format format;
        bool open;
    } shotCommands[] = {
        {u"JPEG保存(&J)", "jpegAction", Format::Jpeg, false},
        {u"ビットマップ保存(&B)", "bmpAction", Format::Bmp, false},
        {u"JPEG保存→編集(&K)", "jpegEditAction", Format::Jpeg, true},
        {u"ビットマップ保存→編集(&L)", "bmpEditAction", Format::Bmp, true},
    };
    for (const auto& command : shotCommands) {
        // Puts a separator between the two plain save commands and the two save-then-edit ones,
        // before the first of the latter.
        if (command.open && command.format == Format::Jpeg)
            shots->addSeparator();
        QAction* action = shots->addAction(QString::fromUtf16(command.caption), this,
                                           [this, format = command.format, open = command.open] {
                                               saveScreenshot(format, open);
                                           });
        action->setObjectName(QLatin1String(command.name));
    }
    toolsMenu->addSeparator();
    toolsMenu->addAction(QStringLiteral("履歴一覧(&H)"), this, &MainWindow::showHistory)
        ->setObjectName(QStringLiteral("historyAction"));

    QMenu* optionsMenu = addMenu(QStringLiteral("オプション(&O)"), "optionsMenu");
    optionsMenu->addAction(QStringLiteral("設定"), this, &MainWindow::showOptions);

    QMenu* helpMenu = addMenu(QStringLiteral("ヘルプ(&H)"), "helpMenu");
    // Added after the last button, so every menu button stays packed at the left.
    static_cast<QHBoxLayout*>(m_toolBar->layout())->addStretch(1);
    helpMenu->addAction(QStringLiteral("バージョン情報(&A)"), this, &MainWindow::showVersionInfo)
        ->setObjectName(QStringLiteral("versionAction"));
}

void MainWindow::setFixedTargets(const FixedTargets& targets)
{
    // Only the previous fixed-target actions are removed and deleted; the register, delete and
    // personal-URL entries are not in this list and stay.
    for (QAction* action : std::as_const(m_fixedTargetActions)) {
        m_targetsMenu->removeAction(action);
        delete action;
    }
    m_fixedTargetActions.clear();
    for (const QString& name : targets.names) {
        // A name may contain "&"; show it as it is rather than as a mnemonic.
        QAction* action = m_targetsMenu->addAction(QString(name).replace(QLatin1Char('&'), QStringLiteral("&&")));
        connect(action, &QAction::triggered, this, [this, name] {
            m_urlBox->setCurrentText(name);
            focusUrlBox();
        });
        m_fixedTargetActions << action;
    }
}

void MainWindow::setUrlBoxText(const QString& text)
{
    m_urlBox->setCurrentText(text);
}

QString MainWindow::urlBoxText() const
{
    return m_urlBox->currentText();
}

void MainWindow::focusUrlBox()
{
    // Selecting all first lets the next typing replace the whole URL.
    m_urlBox->lineEdit()->selectAll();
    m_urlBox->setFocus();
}

void MainWindow::bringToFront()
{
    // Clears only the minimized bit and keeps the other state bits, such as maximized.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void MainWindow::requestStart()
{
    // Declining the question starts nothing.
    if (!MessageBox::question(this, MeasureMessages::kStartQuestion))
        return;
    start();
}

void MainWindow::start()
{
    (void)m_run->start(m_urlBox->currentText());  // false only while a run is under way: nothing to do
}

void MainWindow::stop()
{
    m_run->stop();
}

void MainWindow::clearPersonalBest()
{
    // The callback only reports a failure and refocuses the URL box; the shown best is redrawn
    // from m_run right after the request.
    m_controller.clearPersonalBest([this](const Status& cleared) {
        if (!cleared)
            showError(cleared.error());
        focusUrlBox();
    });
    showPersonalBest(m_run->best());
}

void MainWindow::selectPersonalBest()
{
    const int index = m_run->best().lineIndex;
    // Selects only when the best's line index names an existing row; otherwise the selection is
    // left alone, but focus still goes to the URL box.
    if (m_historyList->count() > 0 && index != PersonalBest::kNoLine && index < m_historyList->count()) {
        m_historyList->clearSelection();
        // Select adds to the selection, so it is cleared first to leave the best as the only
        // selected row.
        m_historyList->setCurrentRow(index, QItemSelectionModel::Select);
    }
    focusUrlBox();
}

HistorySelection MainWindow::historySelection() const
{
    // Rows in the order selectedItems returns them; current is -1 when no row is current.
    HistorySelection selection;
    for (const QListWidgetItem* item : m_historyList->selectedItems())
        selection.selected << m_historyList->row(item);
    selection.current = m_historyList->currentRow();
    return selection;
}

void MainWindow::applyHistoryEdit(const QStringList& edited)
{
    // fromEdit gets both the store's lines the edit was computed from and the edited lines.
    const QStringList& seen = m_controller.session().store().historyLines();
    m_controller.takeHistoryWorkingCopy(HistoryWorkingList::fromEdit(seen, edited), [this](const Status& saved) {
        refreshHistoryList();
        // The list is reloaded even on failure; the error shows the measurement-failed message
        // with the save's error text as detail.
        if (!saved)
            showError(Error{MeasureMessages::messageFor(MeasureError::MeasurementFailed), saved.error().text()});
    });
}

void MainWindow::deleteSelectedHistory()
{
    const auto edited =
        HistoryCommands::deleteSelected(m_controller.session().store().historyLines(), historySelection());
    // When deleteSelected yields no edit, no question is asked and nothing changes.
    if (!edited || !MessageBox::question(this, HistoryCommands::kDeleteSelectedQuestion))
        return;
    applyHistoryEdit(*edited);
}

void MainWindow::deleteAllHistory()
{
    if (!MessageBox::question(this, HistoryCommands::kMainWindowDeleteAllQuestion))
        return;
    // An empty list deletes every line.
    applyHistoryEdit({});
}

void MainWindow::copyAllHistory()
{
    QGuiApplication::clipboard()->setText(HistoryCommands::copyAll(m_controller.session().store().historyLines()));
}

void MainWindow::copySelectedHistory()
{
    // The clipboard is left untouched when copySelected yields nothing.
    if (const auto text = HistoryCommands::copySelected(m_controller.session().store().historyLines(), historySelection()))
        QGuiApplication::clipboard()->setText(*text);
}

void MainWindow::postSelectedResult()
{
    const HistorySelection selection = historySelection();
    // A non-empty warning is shown and posting stops; otherwise the checked line goes out by
    // postRequested, which the constructor connects to openPosting.
    const HistoryCommands::PostCheck check = HistoryCommands::checkPost(
        m_controller.session().store().historyLines(), selection.selected, selection.current >= 0);
    if (!check.warning.isEmpty()) {
        showWarning(Error{check.warning, {}});
        return;
    }
    emit postRequested(check.line);
}

void MainWindow::setPersonalUrls(const QStringList& urls)
{
    // clear() resets the edit text, so the typed text is saved and put back after the items are
    // replaced.
    const QString text = m_urlBox->currentText();
    m_urlBox->clear();
    m_urlBox->addItems(urls);
    m_urlBox->setCurrentText(text);
    m_personalUrlsMenu->clear();
    for (const QString& url : urls) {
        QAction* action = m_personalUrlsMenu->addAction(QString(url).replace(QLatin1Char('&'), QStringLiteral("&&")));
        connect(action, &QAction::triggered, this, [this, url] {
            // The box gets personalUrlCommandText(url) rather than the raw URL.
            m_urlBox->setCurrentText(TargetList::personalUrlCommandText(url));
            focusUrlBox();
        });
    }
}

void MainWindow::registerPersonalUrl()
{
    m_controller.registerPersonalUrl(m_urlBox->currentText(), [this](const Status& done) {
        // On failure the warning is shown and the combo box and menu keep their old lists.
        if (!done) {
            showWarning(done.error());
            return;
        }
        setPersonalUrls(m_controller.personalUrls());
    });
}

void MainWindow::deletePersonalUrl()
{
    m_controller.deletePersonalUrl(m_urlBox->currentText(), [this](const Status& done) {
        if (!done) {
            showWarning(done.error());
            return;
        }
        setPersonalUrls(m_controller.personalUrls());
    });
}

void MainWindow::showOptions()
{
    // An empty result means the dialog was cancelled: nothing is confirmed.
    const std::optional<OptionValues> confirmed = m_optionsDialog->edit(m_controller.options());
    if (!confirmed)
        return;
    m_controller.confirmOptions(*confirmed, [this](const Status& saved) {
        if (!saved)
            showError(saved.error());
        // The run's controls are reapplied whether or not saving succeeded.
        showControls(m_run->controls());
    });
}

void MainWindow::showTimer()
{
    m_timerDialog->timerCommand(*m_timer);
}

void MainWindow::showHistory()
{
    // The history window is made on first use and reused after that.
    if (!m_historyWindow) {
        m_historyWindow = new HistoryWindow(this);
        connect(m_historyWindow, &HistoryWindow::postRequested, this, &MainWindow::openPosting);
        connect(m_historyWindow, &HistoryWindow::versionInfoRequested, m_historyWindow,
                [this] { VersionBox::showFor(m_historyWindow, this); });
    }
    m_historyWindow->setWorkingList(m_controller.session().store().historyLines());
    m_historyWindow->showCentredOn(this);
    // The working list is checked once showCentredOn returns; nothing is taken when it is
    // unchanged.
    if (!m_historyWindow->workingList().isChanged())
        return;
    // Lines a timer run added while the window was open are not in its original: they stay.
    m_controller.takeHistoryWorkingCopy(m_historyWindow->workingList(), [this](const Status& taken) {
        refreshHistoryList();
        if (!taken)
            showError(taken.error());
    });
}

void MainWindow::openPosting(const QString& historyLine)
{
    const AppController::PostingOpening opening = m_controller.postingOpening();
    // A failed report is shown, but the posting window still opens, with an empty report list.
    if (!opening.report)
        showError(opening.report.error());
    if (!m_postingWindow) {
        PostingWindow::Config config;
        // Made once, on first use; the PostingSetup part of its config is filled from the
        // controller at that moment.
        static_cast<PostingSetup&>(config) = m_controller.postingSetup();
        m_postingWindow = new PostingWindow(config, this);
        // The window's busy state is passed on to the controller.
        connect(m_postingWindow, &PostingWindow::busyChanged, &m_controller, &AppController::setPosting);
    }
    // Centred over the window the user posts from: the history window while it is open.
    QWidget* owner = m_historyWindow && m_historyWindow->isVisible() ? static_cast<QWidget*>(m_historyWindow) : this;
    m_postingWindow->move(owner->geometry().center() - m_postingWindow->rect().center());
    m_postingWindow->openFor(historyLine, opening.report ? *opening.report : QStringList(), opening.stored);
}

void MainWindow::showVersionInfo()
{
    VersionBox::showFor(this);
}

void MainWindow::saveScreenshot(ScreenshotFile::Format format, bool open)
{
    AppSession& session = m_controller.session();
    // The capture is given the window and the URL box, saved under the data folder, and opened
    // with the settings' image editor only when asked.
    const Result<QString> saved = m_capture->save(this, m_urlBox, session.startup().paths.dataFolder, format);
    if (!saved) {
        showError(saved.error());
        return;
    }
    if (open)
        m_capture->open(*saved, session.settings().imageEditor);
}

void MainWindow::stopTimerAfterFailure()
{
    m_timer->stopAfterFailure();
}

void MainWindow::setTimerStatusText(const QString& text)
{
    m_timerStatus->setText(text);
}

void MainWindow::setTimerCommandLock(bool locked)
{
    // The timer's lock is kept apart from the run's controls so updateLocks can merge the two.
    m_timerLocked = locked;
    updateLocks();
}

void MainWindow::refreshHistoryList()
{
    // A full reload from the store, which replaces any selection.
    m_historyList->clear();
    m_historyList->addItems(m_controller.session().store().historyLines());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // While input is held the filter sees events for every object in the application; only input
    // and shortcut events for this window or its descendants are swallowed, and everything else
    // passes.
    if (m_inputHeld && watched->isWidgetType() &&
        (watched == this || isAncestorOf(static_cast<QWidget*>(watched)))) {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
            return true;
        default:
            break;
        }
    }
    if ((watched == m_urlBox || watched == m_urlBox->lineEdit()) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter is consumed even when the start button is hidden or disabled, so it never
            // reaches the combo box.
            if (m_startButton->isVisible() && m_startButton->isEnabled())
                requestStart();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The second pass, after the save's callback has set m_savedOnClose, accepts the close.
    if (m_savedOnClose) {
        event->accept();
        return;
    }
    event->ignore();
    // The event is already ignored, so the window stays open.
    if (m_run->busy() || m_inputHeld)
        return;  // closing during a transfer is refused without a word
    // When the save has to wait for the data folder, the window closes once it is done.
    auto waited = std::make_shared<bool>(false);
    m_controller.saveOnClose(m_urlBox->currentText(), [this, waited](const Status& saved) {
        if (!saved)
            showError(saved.error());
        m_savedOnClose = true;
        if (*waited)
            close();
    });
    *waited = true;
    if (m_savedOnClose)
        event->accept();
}

// Blue results and a red best; on a dark palette lighter shades of both, so they stay readable.
void MainWindow::applyGroupColours()
{
    // A window colour with lightness below 128 (out of 255) counts as dark.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    colourText(m_resultGroup, dark ? QColor(0x7a, 0xa7, 0xff) : QColor(0, 0, 255));
    colourText(m_bestGroup, dark ? QColor(0xff, 0x70, 0x70) : QColor(255, 0, 0));
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Palette changes that arrive before buildWindow has made the groups are ignored.
    if (event->type() == QEvent::PaletteChange && m_resultGroup)
        applyGroupColours();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Focus goes to the URL box only while its panel is enabled.
    if (m_urlPanel->isEnabled())
        m_urlBox->setFocus();
    // The session's warnings are shown on the first show only.
    if (!m_warningsShown) {
        m_warningsShown = true;
        // After the first paint: the start goes on, and the user learns what did not work.
        QTimer::singleShot(0, this, [this] {
            for (const Error& warning : m_controller.session().warnings())
                showWarning(warning);
        });
    }
}

void MainWindow::showWarning(const Error& warning)
{
    MessageBox::warning(this, warning);
}

void MainWindow::showError(const Error& error)
{
    MessageBox::error(this, error);
}

void MainWindow::showWaitingForDataFolder(bool waiting)
{
    const QString message = AppController::kMessageWaitingForDataFolder.toString();
    // Input to this window is held back (an application-wide filter also catches the menus' shortcuts).
    m_inputHeld = waiting;
    // Installed on the application so that events for every object, the menus' shortcuts among
    // them, pass through eventFilter; removed when the wait ends.
    if (waiting)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
    if (waiting) {
        // The run's status text is saved so it can be put back when the wait ends.
        m_textBeforeWaiting = m_runStatus->text();
        m_runStatus->setText(message);
        m_runStatus->setToolTip(AppController::kDetailWaitingForDataFolder.toString());
        setCursor(Qt::WaitCursor);
        return;
    }
    unsetCursor();
    m_runStatus->setToolTip(QString());
    if (m_runStatus->text() == message)  // a run may have written its own state meanwhile
        m_runStatus->setText(m_textBeforeWaiting);
}

void MainWindow::setRunStateText(const QString& text)
{
    m_runStatus->setText(text);
}

void MainWindow::showControls(const RunControls& controls)
{
    // Kept so that updateLocks can be rerun when only the timer's lock changes.
    m_runControls = controls;
    m_startButton->setVisible(controls.startVisible);
    m_stopButton->setVisible(controls.stopVisible);
    updateLocks();
}

// The run's lock and the timer's lock together. The timer's leaves the file menu usable, so that timer
// measurement can be switched off and the program ended.
void MainWindow::updateLocks()
{
    // With only the timer's lock, the tool band and bar stay enabled, the file menu button stays
    // usable, the other menu buttons and the start action are disabled, and so are the start
    // button, URL panel and history buttons, while the history list stays enabled. The run's
    // command lock disables the whole tool bar, and the run lock also disables the band and the
    // history panel.
    const bool runLocked = m_runControls.runLocked;
    const bool commandLocked = m_runControls.commandLocked || m_timerLocked;
    m_toolBand->setEnabled(!runLocked);
    m_historyPanel->setEnabled(!runLocked);
    m_toolBar->setEnabled(!m_runControls.commandLocked);
    // Starts at 1 so the file menu's button, at index 0, is left enabled.
    for (qsizetype i = 1; i < m_menuButtons.size(); ++i)
        m_menuButtons.at(i)->setEnabled(!commandLocked);
    m_startAction->setEnabled(!commandLocked);
    for (QWidget* w : {static_cast<QWidget*>(m_startButton), m_urlPanel, static_cast<QWidget*>(m_deleteSelectedButton),
                       static_cast<QWidget*>(m_deleteAllButton), static_cast<QWidget*>(m_postButton),
                       static_cast<QWidget*>(m_copyAllButton), static_cast<QWidget*>(m_copySelectedButton)})
        w->setEnabled(!runLocked && !commandLocked);
}

void MainWindow::clearResults()
{
    for (QLabel* l : {m_sizeLabel, m_dateLabel, m_kbpsLabel, m_mbpsLabel, m_elapsedLabel, m_bytesPerSecondLabel, m_bpsLabel})
        l->clear();
}

void MainWindow::showMeasurementDate(const QString& dateText)
{
    m_dateLabel->setText(dateText);
}

void MainWindow::showResult(const ResultFigures& figures)
{
    m_sizeLabel->setText(figures.fileSizeText);
    setFigure(m_elapsedLabel, figures.elapsedText);
    setFigure(m_bytesPerSecondLabel, figures.bytesPerSecondText);
    setFigure(m_bpsLabel, figures.bpsText);
    m_kbpsLabel->setText(figures.kbpsText);
    m_mbpsLabel->setText(figures.mbpsText);
}

void MainWindow::showPersonalBest(const PersonalBest& best)
{
    m_bestDateLabel->setText(best.dateText);
    // A figure of 0 is shown as blank rather than as a speed.
    m_bestKbpsLabel->setText(best.maxKbps == 0.0 ? QString() : formatSpeed(best.maxKbps) + QStringLiteral(" Kbps"));
    m_bestMbpsLabel->setText(best.maxMbps == 0.0 ? QString() : formatSpeed(best.maxMbps) + QStringLiteral(" Mbps"));
}

void MainWindow::historyChanged()
{
    refreshHistoryList();
}

void MainWindow::setProgressVisible(bool visible)
{
    m_progressGroup->setVisible(visible);
}

void MainWindow::showProgress(int64_t position, int64_t maximum, const QString& text)
{
    m_progressLabel->setText(text);
    // 250 of 1000 bytes sets 250, 3 of 4 sets 750; a position past the maximum is clamped to 1000,
    // and a maximum of 0 sets 0.
    m_progressBar->setValue(maximum > 0 ? static_cast<int>(std::min<int64_t>(position, maximum) * 1000 / maximum) : 0);
}
