#include "gui/MainWindow.h"

#include "gui/WindowFont.h"
#include "gui/MessageBox.h"
#include "gui/OptionsDialog.h"
#include "gui/TimerDialog.h"
#include "app/AppValues.h"
#include "support/Text.h"
#include "history/HistoryStore.h"
#include "measure/MeasureMessages.h"

#include <QClipboard>
#include <QGuiApplication>

#include <QCloseEvent>
#include <QKeyEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

namespace {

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

void colourText(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

} // namespace

MainWindow::MainWindow(MeasurementStore& store, QWidget* parent)
    : QWidget(parent), m_store(store), m_run(std::make_unique<MeasurementRun>(*this, store))
{
    buildWindow();
    buildMenus();
    m_timer = std::make_unique<TimerMeasurement>(*this, *m_run);
    m_timer->urlBoxText = [this] { return edit1->currentText(); };
    frmOption = new OptionsDialog(this);
    frmTimer = new TimerDialog(this);
    connect(N13, &QAction::triggered, this, &MainWindow::N13Click);

    m_run->resolveUrl = [this](const QString& box) {
        const QString text = box.trimmed();
        for (qsizetype i = 0; i < m_fixedNames.size(); ++i) {
            if (m_fixedNames.at(i) == text && !m_fixedUrls.value(i).trimmed().isEmpty())
                return m_fixedUrls.at(i);
        }
        return text;
    };
    m_run->fetchCheckNames = [this] { return m_fixedNames; };

    clearResults();
    setProgressVisible(false);
    setStartStopVisible(true, false);
    setRunStateText(MeasureMessages::ModeText);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildWindow()
{
    setWindowTitle(QStringLiteral("ケストリン"));
    setFont(windowFont());
    setFixedSize(465, 403);
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);

    CoolBar1 = new QWidget(this);
    CoolBar1->setGeometry(0, 0, 465, 20);
    ToolBar1 = new QToolBar(CoolBar1);
    ToolBar1->setGeometry(0, 0, 465, 20);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setContentsMargins(0, 0, 0, 0);

    label(this, QStringLiteral("測定先URL："), QRect(14, 36, 64, 20));
    Panel2 = new QWidget(this);
    Panel2->setGeometry(78, 30, 379, 29);
    edit1 = new QComboBox(Panel2);
    edit1->setEditable(true);
    edit1->setGeometry(3, 5, 355, 20);
    edit1->setInsertPolicy(QComboBox::NoInsert);
    edit1->setToolTip(QStringLiteral("測定ファイルのURLを入力してください。"));
    edit1->setAttribute(Qt::WA_InputMethodEnabled, false);
    // Enter in the URL box is the start button's key. The key is taken here, before the combo box passes
    // it on a second time.
    edit1->installEventFilter(this);
    edit1->lineEdit()->installEventFilter(this);

    GroupBox2 = new QGroupBox(QStringLiteral("測定結果"), this);
    GroupBox2->setGeometry(4, 65, 179, 147);
    colourText(GroupBox2, QColor(0, 0, 255));
    const Qt::Alignment right = Qt::AlignRight;
    label(GroupBox2, QStringLiteral("ファイルサイズ："), QRect(8, 16, 160, 14));
    lblSize = label(GroupBox2, {}, QRect(8, 30, 163, 14), right);
    label(GroupBox2, QStringLiteral("測定日時："), QRect(8, 46, 160, 14));
    lblDate = label(GroupBox2, {}, QRect(8, 60, 163, 14), right);
    label(GroupBox2, QStringLiteral("速度："), QRect(8, 78, 160, 14));
    lblKbps = label(GroupBox2, {}, QRect(4, 94, 167, 18), right);
    lblMbps = label(GroupBox2, {}, QRect(4, 116, 167, 18), right);
    lblKbps->setFont(windowFont(13, true));
    lblMbps->setFont(windowFont(13, true));

    GroupBox3 = new QGroupBox(this);
    GroupBox3->setGeometry(184, 74, 279, 61);
    label(GroupBox3, QStringLiteral("DL完了までの経過時間："), QRect(8, 6, 130, 16));
    lblElapsed = label(GroupBox3, {}, QRect(120, 6, 151, 16), right);
    label(GroupBox3, QStringLiteral("DL完了時最大DL速度："), QRect(8, 22, 130, 16));
    lblByteSec = label(GroupBox3, {}, QRect(120, 22, 151, 16), right);
    label(GroupBox3, QStringLiteral("DL完了時の速度："), QRect(8, 38, 130, 16));
    lblBps = label(GroupBox3, {}, QRect(120, 38, 151, 16), right);

    GroupBox1 = new QGroupBox(QStringLiteral("自己最速記録"), this);
    GroupBox1->setGeometry(184, 137, 279, 77);
    colourText(GroupBox1, QColor(255, 0, 0));
    lblBestDate = label(GroupBox1, {}, QRect(8, 18, 263, 16), right);
    lblBestKbps = label(GroupBox1, {}, QRect(8, 36, 263, 16), right);
    lblBestMbps = label(GroupBox1, {}, QRect(8, 54, 263, 16), right);

    grpboxProg = new QGroupBox(QStringLiteral("進捗状況"), this);
    grpboxProg->setGeometry(3, 217, 359, 45);
    lblFileSize = label(grpboxProg, {}, QRect(6, 14, 347, 14), right);
    Prog = new QProgressBar(grpboxProg);
    Prog->setGeometry(6, 31, 347, 10);
    Prog->setTextVisible(false);
    Prog->setRange(0, 1000);

    btnStop = button(this, QStringLiteral("測定停止"), QRect(365, 230, 93, 32));
    Button3 = button(this, QStringLiteral("測定開始"), QRect(365, 230, 93, 31));
    Button3->raise();  // the start button lies on top of the stop button
    connect(Button3, &QPushButton::clicked, this, &MainWindow::startRequested);
    connect(btnStop, &QPushButton::clicked, this, &MainWindow::btnStopClick);

    Button2 = button(this, QStringLiteral("測定先URL登録"), QRect(0, 0, 10, 10));
    Button5 = button(this, QStringLiteral("測定先URL削除"), QRect(0, 0, 10, 10));
    Button2->setVisible(false);
    Button5->setVisible(false);

    Panel1 = new QWidget(this);
    Panel1->setGeometry(2, 264, 463, 92);
    ListBox1 = new QListWidget(Panel1);
    ListBox1->setGeometry(0, 0, 461, 92);
    ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListBox1->setFocusPolicy(Qt::ClickFocus);

    Button7 = button(this, QStringLiteral("全履歴削除"), QRect(7, 358, 87, 23));
    Button6 = button(this, QStringLiteral("履歴削除(選択)"), QRect(95, 358, 87, 23));
    Button9 = button(this, QStringLiteral("すべてコピー"), QRect(187, 358, 87, 23));
    Button10 = button(this, QStringLiteral("選択コピー"), QRect(275, 358, 87, 23));
    Button8 = button(this, QStringLiteral("投稿"), QRect(370, 358, 87, 23));
    for (QPushButton* b : {Button6, Button7, Button8, Button9, Button10})
        b->setFocusPolicy(Qt::ClickFocus);  // skipped by Tab
    connect(Button6, &QPushButton::clicked, this, &MainWindow::Button6Click);
    connect(Button7, &QPushButton::clicked, this, &MainWindow::Button7Click);
    connect(Button8, &QPushButton::clicked, this, &MainWindow::Button8Click);
    connect(Button9, &QPushButton::clicked, this, &MainWindow::Button9Click);
    connect(Button10, &QPushButton::clicked, this, &MainWindow::Button10Click);
    connect(Button2, &QPushButton::clicked, this, &MainWindow::Button2Click);
    connect(Button5, &QPushButton::clicked, this, &MainWindow::Button5Click);

    dfsStatusBar1 = new QStatusBar(this);
    dfsStatusBar1->setGeometry(0, 384, 465, 19);
    dfsStatusBar1->setSizeGripEnabled(false);
    statusTimer = new QLabel(dfsStatusBar1);
    statusTimer->setFixedWidth(310);
    statusRun = new QLabel(dfsStatusBar1);
    statusRun->setFixedWidth(50);
    dfsStatusBar1->addWidget(statusTimer);
    dfsStatusBar1->addWidget(statusRun);
}

void MainWindow::buildMenus()
{
    auto addMenu = [this](const QString& caption) {
        auto* menu = new QMenu(caption, this);
        auto* toolButton = new QToolButton(ToolBar1);
        toolButton->setText(caption);
        toolButton->setMenu(menu);
        toolButton->setPopupMode(QToolButton::InstantPopup);
        toolButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
        toolbarMenus << ToolBar1->addWidget(toolButton);
        return menu;
    };

    menuFile = addMenu(QStringLiteral("ファイル(&F)"));
    N2 = menuFile->addAction(QStringLiteral("測定開始"), this, &MainWindow::startRequested);
    N13 = menuFile->addAction(QStringLiteral("タイマー測定"));
    menuFile->addSeparator();
    Exit1 = menuFile->addAction(QStringLiteral("終了(&X)"), this, &QWidget::close);

    menuEdit = addMenu(QStringLiteral("編集(&E)"));
    menuEdit->addMenu(QStringLiteral("クリア(&C)"))
        ->addAction(QStringLiteral("自己最速記録クリア(&J)"), this, &MainWindow::N18Click);
    menuEdit->addSeparator();
    menuEdit->addMenu(QStringLiteral("選択(&S)"))
        ->addAction(QStringLiteral("自己最速記録 選択(&S)"), this, &MainWindow::S1Click);

    menuTargets = addMenu(QStringLiteral("測定先(&S)"));
    menuTargets->addAction(QStringLiteral("測定先URL登録"), this, &MainWindow::Button2Click);
    menuTargets->addAction(QStringLiteral("測定先URL削除"), this, &MainWindow::Button5Click);
    menuTargets->addSeparator();
    menuPersonalUrls = menuTargets->addMenu(QStringLiteral("個人登録 測定先URL"));
    menuTargets->addSeparator();

    menuTools = addMenu(QStringLiteral("ツール(&T)"));
    QMenu* shots = menuTools->addMenu(QStringLiteral("スクリーンショット(&S)"));
    shots->addAction(QStringLiteral("JPEG保存(&J)"));
    shots->addAction(QStringLiteral("ビットマップ保存(&B)"));
    shots->addSeparator();
    shots->addAction(QStringLiteral("JPEG保存→編集(&K)"));
    shots->addAction(QStringLiteral("ビットマップ保存→編集(&L)"));
    menuTools->addSeparator();
    menuTools->addAction(QStringLiteral("履歴一覧(&H)"));

    menuOptions = addMenu(QStringLiteral("オプション(&O)"));
    menuOptions->addAction(QStringLiteral("設定"), this, &MainWindow::N12Click);

    menuHelp = addMenu(QStringLiteral("ヘルプ(&H)"));
    menuHelp->addAction(QStringLiteral("バージョン情報(&A)"));
}

void MainWindow::setFixedTargets(const QStringList& names, const QStringList& urls)
{
    m_fixedNames = names;
    m_fixedUrls = urls;
    for (QAction* action : std::as_const(m_fixedTargetActions)) {
        menuTargets->removeAction(action);
        delete action;
    }
    m_fixedTargetActions.clear();
    for (qsizetype i = 0; i < names.size(); ++i) {
        QAction* action = menuTargets->addAction(names.at(i));
        // A name may contain "&"; show it as it is rather than as a mnemonic.
        action->setText(QString(names.at(i)).replace(QLatin1Char('&'), QStringLiteral("&&")));
        connect(action, &QAction::triggered, this, [this, name = names.at(i), url = urls.value(i)] {
            edit1->setCurrentText(name);
            m_run->sSURL = url;
            edit1->lineEdit()->selectAll();
            edit1->setFocus();
        });
        m_fixedTargetActions << action;
    }
}

void MainWindow::startRequested()
{
    if (!MessageBox::question(this, MeasureMessages::Q1))
        return;
    Button3Click();
}

void MainWindow::Button3Click()
{
    (void)m_run->startRun(edit1->currentText());
}

void MainWindow::btnStopClick()
{
    m_run->stop();
}

void MainWindow::N18Click()
{
    m_run->best().clear();
    showPersonalBest(m_run->best());
    if (onClearPersonalBest)
        onClearPersonalBest();
    edit1->lineEdit()->selectAll();
    edit1->setFocus();
}

void MainWindow::S1Click()
{
    const int index = m_run->best().intListindex;
    if (ListBox1->count() > 0 && index != PersonalBest::kNoLine && index < ListBox1->count()) {
        ListBox1->clearSelection();
        ListBox1->setCurrentRow(index, QItemSelectionModel::Select);
    }
    edit1->lineEdit()->selectAll();
    edit1->setFocus();
}

HistorySelection MainWindow::historySelection() const
{
    HistorySelection selection;
    for (const QListWidgetItem* item : ListBox1->selectedItems())
        selection.selected << ListBox1->row(item);
    selection.current = ListBox1->currentRow();
    return selection;
}

void MainWindow::applyHistoryEdit(const QStringList& edited)
{
    const QStringList seen = m_store.historyLines();
    bool saved = true;
    if (commitHistoryEdit) {
        saved = commitHistoryEdit(seen, edited);
    } else {
        m_store.historyLines() = edited;
        saved = m_store.saveHistory();
    }
    m_run->lookupPersonalBestLine();
    refreshHistoryList();
    if (!saved)
        showError(MeasureMessages::E6);
}

void MainWindow::Button6Click()
{
    const auto edited = HistoryStore::deleteSelected(m_store.historyLines(), historySelection());
    if (!edited || !MessageBox::question(this, HistoryStore::kDeleteSelectedQuestion.toString()))
        return;
    applyHistoryEdit(*edited);
}

void MainWindow::Button7Click()
{
    if (!MessageBox::question(this, HistoryStore::kDeleteAllQuestion.toString()))
        return;
    applyHistoryEdit(HistoryStore::deleteAll());
}

void MainWindow::Button9Click()
{
    QGuiApplication::clipboard()->setText(HistoryStore::copyAll(m_store.historyLines()));
}

void MainWindow::Button10Click()
{
    if (const auto text = HistoryStore::copySelected(m_store.historyLines(), historySelection()))
        QGuiApplication::clipboard()->setText(*text);
}

void MainWindow::Button8Click()
{
    if (ListBox1->selectedItems().size() != 1 || !ListBox1->currentItem()) {
        showWarning(QStringLiteral("履歴一覧から１つ測定結果を選んでください。"));
        return;
    }
    const QString line = ListBox1->currentItem()->text();
    AppValues::values().selectedHistoryLine = line;
    if (trimControl(line).startsWith(QLatin1Char('?'))) {
        showWarning(QStringLiteral("投稿出来ない測定結果です。"));
        return;
    }
    if (onPost)
        onPost(line);
}

void MainWindow::setPersonalUrls(const QStringList& urls)
{
    const QString text = edit1->currentText();
    edit1->clear();
    edit1->addItems(urls);
    edit1->setCurrentText(text);
    menuPersonalUrls->clear();
    for (const QString& url : urls) {
        QAction* action = menuPersonalUrls->addAction(QString(url).replace(QLatin1Char('&'), QStringLiteral("&&")));
        connect(action, &QAction::triggered, this, [this, url] {
            edit1->setCurrentText(QString(url).remove(QLatin1Char('&')));
            edit1->lineEdit()->selectAll();
            edit1->setFocus();
        });
    }
}

void MainWindow::Button2Click()
{
    if (!registerPersonalUrl)
        return;
    QStringList urls;
    const QString message = registerPersonalUrl(edit1->currentText(), &urls);
    if (!message.isEmpty()) {
        showWarning(message);
        return;
    }
    setPersonalUrls(urls);
}

void MainWindow::Button5Click()
{
    if (!deletePersonalUrl)
        return;
    QStringList urls;
    const QString message = deletePersonalUrl(edit1->currentText(), &urls);
    if (!message.isEmpty()) {
        showWarning(message);
        return;
    }
    setPersonalUrls(urls);
}

void MainWindow::N12Click()
{
    if (!currentOptions)
        return;
    const std::optional<OptionValues> confirmed = frmOption->edit(currentOptions());
    if (!confirmed)
        return;
    if (onOptionsConfirmed)
        onOptionsConfirmed(*confirmed);
    m_run->options().progressDisplay = confirmed->progressBar;
    m_run->options().speedInProgress = true;  // every confirmation switches the speed display on
    m_run->iStopBtn = confirmed->stopButton ? 1 : 0;
}

void MainWindow::N13Click()
{
    frmTimer->timerCommand(*m_timer);
}

void MainWindow::stopTimerAfterFailure()
{
    m_timer->stopAfterFailure();
}

void MainWindow::setTimerStatusText(const QString& text)
{
    statusTimer->setText(text);
    statusTimer->repaint();  // a series shows its run number before the size check blocks
}

void MainWindow::setTimerCommandLock(bool locked)
{
    setCommandLocked(locked);
    ToolBar1->setEnabled(true);  // the file menu stays usable so that the timer can be switched off
}

void MainWindow::refreshHistoryList()
{
    ListBox1->clear();
    ListBox1->addItems(m_store.historyLines());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == edit1 || watched == edit1->lineEdit()) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (Button3->isVisible() && Button3->isEnabled())
                startRequested();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_run->busy()) {
        event->ignore();  // closing during a transfer is refused without a word
        return;
    }
    if (onClosing)
        onClosing();
    event->accept();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (Panel2->isEnabled())
        edit1->setFocus();
}

void MainWindow::showWarning(const QString& text)
{
    MessageBox::warning(this, text);
}

void MainWindow::showError(const QString& text)
{
    MessageBox::error(this, text);
}

void MainWindow::setRunStateText(const QString& text)
{
    statusRun->setText(text);
}

void MainWindow::setRunLocked(bool locked)
{
    for (QWidget* w : {static_cast<QWidget*>(Button5), static_cast<QWidget*>(Button2),
                       static_cast<QWidget*>(Button3), CoolBar1, Panel1, Panel2, static_cast<QWidget*>(Button6),
                       static_cast<QWidget*>(Button7), static_cast<QWidget*>(Button8),
                       static_cast<QWidget*>(Button9), static_cast<QWidget*>(Button10)})
        w->setEnabled(!locked);
}

void MainWindow::setCommandLocked(bool locked)
{
    // Every menu but the file menu, so that a timer series can be switched off and the program ended.
    for (qsizetype i = 1; i < toolbarMenus.size(); ++i)
        toolbarMenus.at(i)->setEnabled(!locked);
    N2->setEnabled(!locked);
    for (QWidget* w : {static_cast<QWidget*>(Button5), static_cast<QWidget*>(Button2),
                       static_cast<QWidget*>(Button3), Panel2, static_cast<QWidget*>(Button6),
                       static_cast<QWidget*>(Button7), static_cast<QWidget*>(Button8),
                       static_cast<QWidget*>(Button9), static_cast<QWidget*>(Button10)})
        w->setEnabled(!locked);
    ToolBar1->setEnabled(!locked);
}

void MainWindow::setStartStopVisible(bool startVisible, bool stopVisible)
{
    Button3->setVisible(startVisible);
    btnStop->setVisible(stopVisible);
}

void MainWindow::clearResults()
{
    for (QLabel* l : {lblSize, lblDate, lblKbps, lblMbps, lblElapsed, lblByteSec, lblBps})
        l->clear();
}

void MainWindow::showMeasurementDate(const QString& dateText)
{
    lblDate->setText(dateText);
}

void MainWindow::showResult(const ResultFigures& figures)
{
    lblSize->setText(figures.fileSizeText);
    lblElapsed->setText(figures.elapsedText);
    lblByteSec->setText(figures.bytesPerSecondText);
    lblBps->setText(figures.bpsText);
    lblKbps->setText(figures.kbpsText);
    lblMbps->setText(figures.mbpsText);
}

void MainWindow::showPersonalBest(const PersonalBest& best)
{
    lblBestDate->setText(best.sLASTDATETIME);
    lblBestKbps->setText(best.lMAXKbps == 0.0 ? QString() : formatSpeed(best.lMAXKbps) + QStringLiteral(" Kbps"));
    lblBestMbps->setText(best.lMAXMbps == 0.0 ? QString() : formatSpeed(best.lMAXMbps) + QStringLiteral(" Mbps"));
}

void MainWindow::historyChanged()
{
    refreshHistoryList();
}

void MainWindow::setProgressVisible(bool visible)
{
    grpboxProg->setVisible(visible);
}

void MainWindow::showProgress(int64_t position, int64_t maximum, const QString& text)
{
    lblFileSize->setText(text);
    Prog->setValue(maximum > 0 ? static_cast<int>(std::min<int64_t>(position, maximum) * 1000 / maximum) : 0);
}
