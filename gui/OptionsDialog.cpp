/*
 * A fixed-size modal settings dialog with two tabs, its widgets placed by absolute geometry. edit
 * fills the controls from the given values, centres the dialog on its parent, runs it and returns
 * values() only when it was accepted. The OK button accepts only after the history count passes
 * OptionRules; otherwise it warns and returns focus to that field. The browse button builds a
 * FileRequest and hands it to the replaceable chooseFile function, which by default opens the
 * platform file dialog. Every control gets an object name so tests can find it.
 */
#include "gui/OptionsDialog.h"

#include "gui/WindowFont.h"
#include "gui/MessageBox.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStatusBar>
#include <QTabWidget>

namespace {

QString openFileWithDialog(QWidget* parent, const OptionsDialog::FileRequest& request)
{
    // Copied because getOpenFileName writes the user's final filter back through this pointer, and
    // the request itself is const.
    QString selected = request.selectedFilter;
    return QFileDialog::getOpenFileName(parent, request.caption, request.initialName,
                                        request.filters.join(QStringLiteral(";;")), &selected);
}

} // namespace

// chooseFile starts as the native dialog helper; a test may replace it after construction.
OptionsDialog::OptionsDialog(QWidget* parent) : QDialog(parent), chooseFile(openFileWithDialog)
{
    buildWindow();
}

void OptionsDialog::buildWindow()
{
    setWindowTitle(QStringLiteral("設定"));
    setFont(windowFont());
    // Title bar, system menu and close button only, with no maximize; together with setFixedSize
    // the dialog cannot be resized.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(360, 200);

    m_pages = new QTabWidget(this);
    m_pages->setGeometry(6, 6, 348, 130);

    m_settingsTab = new QWidget;
    m_pages->addTab(m_settingsTab, QStringLiteral("設定"));
    (new QLabel(QStringLiteral("測定履歴一覧保存数："), m_settingsTab))->setGeometry(10, 14, 120, 20);
    m_historyCount = new QLineEdit(m_settingsTab);
    m_historyCount->setGeometry(130, 14, 50, 20);
    // Max length 4 and a digits-only validator limit the text to an empty field or 0 to 9999.
    // Whether the number is acceptable is decided later by OptionRules at confirmation.
    m_historyCount->setMaxLength(4);
    m_historyCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Input method off, so keystrokes arrive as plain digits instead of composed text.
    m_historyCount->setAttribute(Qt::WA_InputMethodEnabled, false);
    m_historyCount->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    (new QLabel(QStringLiteral("件"), m_settingsTab))->setGeometry(184, 14, 20, 20);
    (new QLabel(QStringLiteral("画像編集ソフトの指定："), m_settingsTab))->setGeometry(10, 46, 200, 20);
    m_imageEditor = new QLineEdit(m_settingsTab);
    m_imageEditor->setGeometry(10, 68, 260, 21);
    m_browseButton = new QPushButton(QStringLiteral("参照"), m_settingsTab);
    m_browseButton->setGeometry(274, 67, 60, 23);
    // Not auto-default, so the browse button does not become the default button when focused, and
    // Enter does not open the file dialog.
    m_browseButton->setAutoDefault(false);
    connect(m_browseButton, &QPushButton::clicked, this, &OptionsDialog::browseClicked);

    m_otherTab = new QWidget;
    m_pages->addTab(m_otherTab, QStringLiteral("その他"));
    m_progressBar = new QCheckBox(QStringLiteral("進捗状況のプログレスバーを表示する"), m_otherTab);
    m_progressBar->setGeometry(10, 12, 320, 20);
    m_stopButton = new QCheckBox(QStringLiteral("停止ボタンを表示する"), m_otherTab);
    m_stopButton->setGeometry(10, 36, 320, 20);
    m_bytesInProgress = new QCheckBox(QStringLiteral("Byte/s を表示する"), m_otherTab);
    m_bytesInProgress->setGeometry(28, 60, 300, 20);
    // Hidden controls are still filled and read back, so their settings pass through an edit
    // unchanged.
    m_bytesInProgress->setVisible(false);
    m_receiveToDisk = new QCheckBox(QStringLiteral("測定ファイルをハードディスクへ保存する(測定後削除)"), m_otherTab);
    m_receiveToDisk->setGeometry(10, 84, 320, 20);
    m_receiveToDisk->setVisible(false);
    m_trialLabel = new QLabel(QStringLiteral("↑試験的に"), m_otherTab);
    m_trialLabel->setGeometry(260, 104, 70, 16);
    QPalette red = m_trialLabel->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    m_trialLabel->setPalette(red);
    m_trialLabel->setVisible(false);
    // The byte-rate display belongs to the progress display: it starts unchecked whenever that changes.
    connect(m_progressBar, &QCheckBox::clicked, this, [this](bool checked) {
        m_bytesInProgress->setChecked(false);
        m_bytesInProgress->setEnabled(checked);
    });

    m_okButton = new QPushButton(QStringLiteral("設定"), this);
    m_okButton->setGeometry(178, 144, 84, 25);
    m_cancelButton = new QPushButton(QStringLiteral("キャンセル"), this);
    m_cancelButton->setGeometry(268, 144, 84, 25);
    for (QPushButton* b : {m_okButton, m_cancelButton}) {
        b->setFocusPolicy(Qt::ClickFocus);  // not reached by Tab
        b->setAutoDefault(false);
    }
    connect(m_okButton, &QPushButton::clicked, this, &OptionsDialog::confirmClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &OptionsDialog::reject);

    m_statusBar = new QStatusBar(this);
    m_statusBar->setGeometry(0, 181, 360, 19);
    m_statusBar->setSizeGripEnabled(false);

    // Object names that tests use to find each control.
    const std::pair<QObject*, const char*> names[] = {
        {m_pages, "pages"},
        {m_settingsTab, "settingsTab"},
        {m_otherTab, "otherTab"},
        {m_historyCount, "historyCount"},
        {m_imageEditor, "imageEditor"},
        {m_browseButton, "browseButton"},
        {m_progressBar, "progressBar"},
        {m_stopButton, "stopButton"},
        {m_bytesInProgress, "bytesInProgress"},
        {m_receiveToDisk, "receiveToDisk"},
        {m_trialLabel, "trialLabel"},
        {m_okButton, "okButton"},
        {m_cancelButton, "cancelButton"},
        {m_statusBar, "statusBar"},
    };
    for (const auto& [object, name] : names)
        object->setObjectName(QLatin1String(name));
}

std::optional<OptionValues> OptionsDialog::edit(const OptionValues& current)
{
    fill(current);
    // Centred on the owner's frame; without an owner the position is left to the window system.
    if (QWidget* owner = parentWidget())
        move(owner->frameGeometry().center() - rect().center());
    // Any result other than Accepted, such as Cancel, Escape or the close button, returns nothing.
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return values();
}

void OptionsDialog::fill(const OptionValues& values)
{
    m_historyCount->setText(QString::number(values.historyLimit));
    m_imageEditor->setText(values.imageEditor);
    m_progressBar->setChecked(values.progressBar);
    m_stopButton->setChecked(values.stopButton);
    m_bytesInProgress->setChecked(values.bytesInProgress);
    m_bytesInProgress->setEnabled(values.progressBar);
    m_receiveToDisk->setChecked(values.receiveToDisk);
}

OptionValues OptionsDialog::values() const
{
    OptionValues values;
    int count = 0;
    // The count is copied only when the rule accepts the text. Otherwise historyLimit keeps
    // OptionValues' default, so text the rule rejects never reaches the caller as a number.
    if (OptionRules::checkHistoryCount(m_historyCount->text(), &count) == OptionRules::HistoryCount::Valid)
        values.historyLimit = count;
    values.imageEditor = m_imageEditor->text();
    values.progressBar = m_progressBar->isChecked();
    values.stopButton = m_stopButton->isChecked();
    values.bytesInProgress = m_bytesInProgress->isChecked();
    values.receiveToDisk = m_receiveToDisk->isChecked();
    return values;
}

void OptionsDialog::confirmClicked()
{
    // The same rule as in values(), checked here so an invalid count keeps the dialog open.
    const OptionRules::HistoryCount check = OptionRules::checkHistoryCount(m_historyCount->text());
    if (check != OptionRules::HistoryCount::Valid) {
        MessageBox::warning(this, OptionRules::messageFor(check));
        m_pages->setCurrentWidget(m_settingsTab);  // the edit cannot take the focus on a hidden page
        m_historyCount->setFocus();
        return;
    }
    accept();
}

void OptionsDialog::browseClicked()
{
    FileRequest request;
    request.caption = QStringLiteral("開く");
    request.filters << QStringLiteral("*.exe (*.exe)");
#ifdef Q_OS_WIN
    request.initialName = QStringLiteral("*.exe");
    request.selectedFilter = request.filters.first();
#else
    // Programs here carry no extension: offer every file and start there, or no editor could be picked.
    request.filters << QStringLiteral("すべてのファイル (*)");
    request.selectedFilter = request.filters.last();
#endif
    // A null chooseFile behaves like a cancelled file dialog.
    const QString path = chooseFile ? chooseFile(this, request) : QString();
    // An empty answer keeps the current editor path. A chosen path is shown with native
    // separators, for example backslashes on Windows.
    if (!path.isEmpty())
        m_imageEditor->setText(QDir::toNativeSeparators(path));
}

void OptionsDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Each showing starts on the first tab with the count field focused, whichever tab was open
    // when the dialog last closed.
    m_pages->setCurrentWidget(m_settingsTab);
    m_historyCount->setFocus();
}
