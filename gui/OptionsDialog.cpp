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
    QString selected = request.selectedFilter;
    return QFileDialog::getOpenFileName(parent, request.caption, request.initialName,
                                        request.filters.join(QStringLiteral(";;")), &selected);
}

} // namespace

OptionsDialog::OptionsDialog(QWidget* parent) : QDialog(parent), chooseFile(openFileWithDialog)
{
    buildWindow();
}

void OptionsDialog::buildWindow()
{
    setWindowTitle(QStringLiteral("設定"));
    setFont(windowFont());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(360, 200);

    PageControl1 = new QTabWidget(this);
    PageControl1->setGeometry(6, 6, 348, 130);

    tabSettings = new QWidget;
    PageControl1->addTab(tabSettings, QStringLiteral("設定"));
    (new QLabel(QStringLiteral("測定履歴一覧保存数："), tabSettings))->setGeometry(10, 14, 120, 20);
    eRirekilogsu = new QLineEdit(tabSettings);
    eRirekilogsu->setGeometry(130, 14, 50, 20);
    eRirekilogsu->setMaxLength(4);
    eRirekilogsu->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    eRirekilogsu->setAttribute(Qt::WA_InputMethodEnabled, false);
    eRirekilogsu->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    (new QLabel(QStringLiteral("件"), tabSettings))->setGeometry(184, 14, 20, 20);
    (new QLabel(QStringLiteral("画像編集ソフトの指定："), tabSettings))->setGeometry(10, 46, 200, 20);
    eGrEditname = new QLineEdit(tabSettings);
    eGrEditname->setGeometry(10, 68, 260, 21);
    btnBrowse = new QPushButton(QStringLiteral("参照"), tabSettings);
    btnBrowse->setGeometry(274, 67, 60, 23);
    btnBrowse->setAutoDefault(false);
    connect(btnBrowse, &QPushButton::clicked, this, &OptionsDialog::browseClicked);

    tabOther = new QWidget;
    PageControl1->addTab(tabOther, QStringLiteral("その他"));
    chkPROGRESSBAR = new QCheckBox(QStringLiteral("進捗状況のプログレスバーを表示する"), tabOther);
    chkPROGRESSBAR->setGeometry(10, 12, 320, 20);
    chkStopBtn = new QCheckBox(QStringLiteral("停止ボタンを表示する"), tabOther);
    chkStopBtn->setGeometry(10, 36, 320, 20);
    chkBytes = new QCheckBox(QStringLiteral("Byte/s を表示する"), tabOther);
    chkBytes->setGeometry(28, 60, 300, 20);
    chkBytes->setVisible(false);
    chkHddSave = new QCheckBox(QStringLiteral("測定ファイルをハードディスクへ保存する(測定後削除)"), tabOther);
    chkHddSave->setGeometry(10, 84, 320, 20);
    chkHddSave->setVisible(false);
    lblTrial = new QLabel(QStringLiteral("↑試験的に"), tabOther);
    lblTrial->setGeometry(260, 104, 70, 16);
    QPalette red = lblTrial->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    lblTrial->setPalette(red);
    lblTrial->setVisible(false);
    // The byte-rate display belongs to the progress display: it starts unchecked whenever that changes.
    connect(chkPROGRESSBAR, &QCheckBox::clicked, this, [this](bool checked) {
        chkBytes->setChecked(false);
        chkBytes->setEnabled(checked);
    });

    btnOK = new QPushButton(QStringLiteral("設定"), this);
    btnOK->setGeometry(178, 144, 84, 25);
    btnCancel = new QPushButton(QStringLiteral("キャンセル"), this);
    btnCancel->setGeometry(268, 144, 84, 25);
    for (QPushButton* b : {btnOK, btnCancel}) {
        b->setFocusPolicy(Qt::ClickFocus);  // not reached by Tab
        b->setAutoDefault(false);
    }
    connect(btnOK, &QPushButton::clicked, this, &OptionsDialog::confirmClicked);
    connect(btnCancel, &QPushButton::clicked, this, &OptionsDialog::reject);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setGeometry(0, 181, 360, 19);
    StatusBar1->setSizeGripEnabled(false);
}

std::optional<OptionValues> OptionsDialog::edit(const OptionValues& current)
{
    intOKFlg = 0;
    fill(current);
    if (QWidget* owner = parentWidget())
        move(owner->frameGeometry().center() - rect().center());
    exec();
    if (intOKFlg != 1)
        return std::nullopt;
    return values();
}

void OptionsDialog::fill(const OptionValues& values)
{
    eRirekilogsu->setText(QString::number(values.historyLimit));
    eGrEditname->setText(values.imageEditor);
    chkPROGRESSBAR->setChecked(values.progressBar);
    chkStopBtn->setChecked(values.stopButton);
    chkBytes->setChecked(values.bytesInProgress);
    chkBytes->setEnabled(values.progressBar);
    chkHddSave->setChecked(values.receiveToDisk);
}

OptionValues OptionsDialog::values() const
{
    OptionValues values;
    int count = 0;
    if (OptionRules::checkHistoryCount(eRirekilogsu->text(), &count) == OptionRules::HistoryCount::Valid)
        values.historyLimit = count;
    values.imageEditor = eGrEditname->text();
    values.progressBar = chkPROGRESSBAR->isChecked();
    values.stopButton = chkStopBtn->isChecked();
    values.bytesInProgress = chkBytes->isChecked();
    values.receiveToDisk = chkHddSave->isChecked();
    return values;
}

void OptionsDialog::confirmClicked()
{
    const OptionRules::HistoryCount check = OptionRules::checkHistoryCount(eRirekilogsu->text());
    if (check != OptionRules::HistoryCount::Valid) {
        MessageBox::warning(this, OptionRules::messageFor(check));
        PageControl1->setCurrentWidget(tabSettings);  // the edit cannot take the focus on a hidden page
        eRirekilogsu->setFocus();
        return;
    }
    intOKFlg = 1;
    accept();
}

void OptionsDialog::reject()
{
    intOKFlg = 0;
    QDialog::reject();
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
    const QString path = chooseFile ? chooseFile(this, request) : QString();
    if (!path.isEmpty())
        eGrEditname->setText(QDir::toNativeSeparators(path));
}

void OptionsDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    PageControl1->setCurrentWidget(tabSettings);
    eRirekilogsu->setFocus();
}
