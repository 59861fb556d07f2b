/*
 * A fixed-size dialog where the user fills in the entries for posting one measurement result and
 * sends them through a PostingFlow, either as a plain post or with ranking. The line-kind,
 * line-supplier and provider boxes get their lists from a ReferenceListRefresher: stored entries
 * fill them at once, and refresh results replace them later through its refreshed signal without
 * losing what was typed. openFor loads the stored entries and the result summary, starts the
 * refreshes and shows the window application-modal; currentForm gathers the widgets into a form on
 * each send. While the flow is busy, only cancel stays enabled among the panel's controls, and
 * cancelling stops the request instead of closing.
 */
#include "gui/PostingWindow.h"

#include "gui/MessageBox.h"
#include "gui/WindowFont.h"

#include "settings/SettingsFile.h"
#include "posting/PostingEntries.h"
#include "posting/PostingMessages.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStringListModel>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

// Lets PostingFlow ask questions and report through the program's message boxes with this window
// as their parent, so the boxes' automatic test mode covers the posting flow too.
class PostingWindow::Prompts : public PostingPrompts
{
public:
    explicit Prompts(PostingWindow& window) : m_window(window) {}

    bool ask(const QString& text, bool yesIsDefault) override
    {
        return yesIsDefault ? MessageBox::questionDefaultYes(&m_window, text) : MessageBox::question(&m_window, text);
    }
    void warning(const QString& text) override { MessageBox::warning(&m_window, text); }
    void information(const QString& caption, const QString& text) override
    {
        MessageBox::information(&m_window, caption, text);
    }
    void error(const QString& caption, const Error& error) override
    {
        MessageBox::error(&m_window, caption, error);
    }
    void openUrl(const QString& url) override
    {
        // A configured openUrl callback takes precedence over the desktop's default URL handler.
        if (m_window.m_config.openUrl)
            m_window.m_config.openUrl(url);
        else
            QDesktopServices::openUrl(QUrl(url));
    }

private:
    PostingWindow& m_window;
};

namespace {

// A box whose items are one string-list model, so a list of hundreds of entries is swapped in one step.
QComboBox* listBox(QWidget* parent)
{
    auto* box = new QComboBox(parent);
    // The model is parented to the box, so it is deleted with it.
    box->setModel(new QStringListModel(box));
    // Sized by the layout, not by measuring thousands of entries when the window first shows.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(12);
    return box;
}

void setItems(QComboBox* box, const QStringList& items)
{
    // The cast holds only for boxes made by listBox; setStringList replaces all the items in one
    // step.
    static_cast<QStringListModel*>(box->model())->setStringList(items);
}

QComboBox* editableBox(const QString& toolTip, QWidget* parent)
{
    auto* box = listBox(parent);
    box->setEditable(true);
    // NoInsert keeps typed text out of the list; that text is read back through currentText when
    // sending.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMaxVisibleItems(20);
    box->setToolTip(toolTip);
    return box;
}

// Stored texts break lines with a lone carriage return, which is turned into a newline for
// display, as in MessageBox.
QString displayed(QString text)
{
    return text.replace(u'\r', u'\n');
}

} // namespace

PostingWindow::PostingWindow(Config config, QWidget* parent)
    : QDialog(parent), m_config(std::move(config)), m_prompts(std::make_unique<Prompts>(*this))
{
    setWindowTitle(PostingMessages::kWindowCaption);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(windowFont());
    setFixedSize(587, 478);

    // The flow takes the prompts adapter, which the member initializer list has already created
    // before this body runs.
    m_lists = new ReferenceListRefresher(m_config.lists, this);
    m_flow = new PostingFlow(m_config.flow, *m_prompts, this);
    buildWidgets();

    // Stored entries fill the three reference boxes before any refresh result can arrive.
    for (ReferenceListKind kind : {ReferenceListKind::LineKind, ReferenceListKind::LineSupplier, ReferenceListKind::Provider})
        fillBox(kind, m_lists->storedEntries(kind));
    setItems(m_prefecture, ReferenceLists::prefectures());
    // Index -1 leaves the prefecture unselected until fill sets it from the stored entries.
    m_prefecture->setCurrentIndex(-1);
    setItems(m_speedPlan, ReferenceLists::speedPlans());
    // Clears the edit line, so no speed plan appears chosen from the new list.
    m_speedPlan->setEditText({});

    connect(m_lists, &ReferenceListRefresher::refreshed, this, &PostingWindow::fillBox);
    connect(m_flow, &PostingFlow::statusChanged, m_status, &QLabel::setText);
    // While a post is under way only the cancel button works: it stops the request.
    connect(m_flow, &PostingFlow::busyChanged, this, &PostingWindow::busyChanged);
    connect(m_flow, &PostingFlow::busyChanged, this, [this](bool busy) {
        // Only direct children of the panel are switched; the toolbar sits outside the panel and
        // stays usable.
        for (QWidget* child : m_panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child != m_cancel)
                child->setEnabled(!busy);
        }
    });
    // Only the Close outcome closes the dialog as accepted; any other outcome leaves it open for
    // another attempt.
    connect(m_flow, &PostingFlow::finished, this, [this](PostingFlow::Outcome outcome) {
        if (outcome == PostingFlow::Outcome::Close)
            accept();
    });
    // activated fires only when the user picks from the list, and any typing clears the pick. The
    // form can thus tell the flow whether the line kind came from the list or was typed.
    connect(m_lineKind, &QComboBox::activated, this, [this](int index) { m_pickedLineKind = index; });
    connect(m_lineKind->lineEdit(), &QLineEdit::textEdited, this, [this] { m_pickedLineKind.reset(); });
    connect(m_postOnly, &QPushButton::clicked, this, [this] { send(false); });
    connect(m_postAndRank, &QPushButton::clicked, this, [this] { send(true); });
    connect(m_cancel, &QPushButton::clicked, this, &PostingWindow::reject);
    connect(m_refreshAll, &QAction::triggered, this, [this] {
        refresh(ReferenceListKind::LineKind);
        refresh(ReferenceListKind::LineSupplier);
        refresh(ReferenceListKind::Provider);
    });
    connect(m_refreshProviders, &QAction::triggered, this, [this] { refresh(ReferenceListKind::Provider); });
    connect(m_refreshSuppliers, &QAction::triggered, this, [this] { refresh(ReferenceListKind::LineSupplier); });
}

PostingWindow::~PostingWindow() = default;

void PostingWindow::buildWidgets()
{
    // No margins or spacing, so the toolbar, panel and status bar meet edge to edge.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* toolBar = new QToolBar(this);
    auto* toolButton = new QToolButton(toolBar);
    toolButton->setText(QStringLiteral("ツール(&T)"));
    toolButton->setPopupMode(QToolButton::InstantPopup);
    toolButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* menu = new QMenu(toolButton);
    m_refreshAll = menu->addAction(QStringLiteral("すべての更新(&U)"));
    menu->addSeparator();
    m_refreshProviders = menu->addAction(QStringLiteral("プロバイダ更新(&P)"));
    m_refreshSuppliers = menu->addAction(QStringLiteral("回線業者更新(&K)"));
    toolButton->setMenu(menu);
    toolBar->addWidget(toolButton);
    outer->addWidget(toolBar);

    m_panel = new QWidget(this);
    auto* grid = new QGridLayout(m_panel);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    // The buddy makes a label's mnemonic move focus to its field.
    const auto label = [this](const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, m_panel);
        l->setBuddy(buddy);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };

    m_name = new QLineEdit(m_panel);
    m_name->setMaxLength(30);
    m_prefecture = listBox(m_panel);
    m_prefecture->setMaxVisibleItems(20);
    m_lineKind = editableBox(QStringLiteral("リストにない場合は手入力して下さい。"), m_panel);
    m_speedPlan = editableBox(QStringLiteral("リストにない速度プランは手入力して下さい。"), m_panel);
    m_provider = editableBox(QStringLiteral("リストにないプロバイダは手入力して下さい。"), m_panel);
    m_lineSupplier = editableBox(QStringLiteral("リストにない回線業者は手入力して下さい。"), m_panel);
    QWidget* upper[] = {m_name, m_prefecture, m_lineKind, m_speedPlan, m_provider, m_lineSupplier};
    const QString upperLabels[] = {QStringLiteral("名前："),       QStringLiteral("県名："),
                                   QStringLiteral("回線の種類："), QStringLiteral("速度のプラン："),
                                   QStringLiteral("プロバイダ："), QStringLiteral("回線業者：")};
    // Six rows, each with its label in column 0 and its field, fixed at 180 wide, in column 1.
    for (int row = 0; row < 6; ++row) {
        grid->addWidget(label(upperLabels[row], upper[row]), row, 0);
        upper[row]->setFixedWidth(180);
        grid->addWidget(upper[row], row, 1);
    }

    m_summary = new QPlainTextEdit(m_panel);
    m_summary->setReadOnly(true);
    m_summary->setFocusPolicy(Qt::ClickFocus);
    m_summary->setAttribute(Qt::WA_InputMethodEnabled, false);
    m_summary->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A line never wraps (a speed would lose its unit to the next line): longer ones scroll sideways.
    m_summary->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_summary->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* summaryLabel = new QLabel(QStringLiteral("測定結果："), m_panel);
    grid->addWidget(summaryLabel, 0, 2, Qt::AlignRight | Qt::AlignTop);
    // The summary spans rows 0 to 5 of column 3, beside the six fields.
    grid->addWidget(m_summary, 0, 3, 6, 1);

    m_environment = new QPlainTextEdit(m_panel);
    m_environment->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_environment->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_environment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_environment->setTabChangesFocus(true);
    m_environment->setToolTip(displayed(PostingMessages::kMemoTooltip));
    // The filter below swallows Return and Enter in this box.
    m_environment->installEventFilter(this);
    grid->addWidget(label(QStringLiteral("PC環境："), m_environment), 6, 0, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(m_environment, 6, 1, 1, 3);

    m_comment = new QPlainTextEdit(m_panel);
    m_comment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_comment->setTabChangesFocus(true);
    grid->addWidget(label(QStringLiteral("コメント："), m_comment), 7, 0, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(m_comment, 7, 1, 1, 3);

    m_password = new QLineEdit(m_panel);
    m_password->setMaxLength(8);
    m_password->setEchoMode(QLineEdit::Password);
    // The mask is "*", not the style's dot.
    m_password->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    m_password->setAttribute(Qt::WA_InputMethodEnabled, false);
    m_password->setFixedWidth(120);
    grid->addWidget(label(QStringLiteral("パスワード："), m_password), 8, 0);
    grid->addWidget(m_password, 8, 1);

    m_postAndRank = new QPushButton(QStringLiteral("投稿・ランキング登録"), m_panel);
    m_postOnly = new QPushButton(QStringLiteral("投稿のみ"), m_panel);
    m_cancel = new QPushButton(QStringLiteral("キャンセル"), m_panel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* button : {m_postAndRank, m_postOnly, m_cancel}) {
        // The buttons are left out of Tab, so Tab moves only through the input fields in the order
        // set below.
        button->setFocusPolicy(Qt::ClickFocus);
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    grid->addLayout(buttons, 9, 0, 1, 4);
    // The environment box takes three parts of extra height and the comment box two; column 3
    // takes all extra width.
    grid->setRowStretch(6, 3);
    grid->setRowStretch(7, 2);
    grid->setColumnStretch(3, 1);
    outer->addWidget(m_panel, 1);

    auto* statusBar = new QStatusBar(this);
    statusBar->setSizeGripEnabled(false);
    m_status = new QLabel(statusBar);
    m_status->setFixedWidth(300);
    // An empty second status panel, 50 wide.
    auto* second = new QLabel(statusBar);
    second->setFixedWidth(50);
    statusBar->addWidget(m_status);
    statusBar->addWidget(second);
    outer->addWidget(statusBar);

    QWidget* order[] = {m_name, m_prefecture, m_lineKind, m_speedPlan, m_provider, m_lineSupplier, m_environment, m_comment, m_password};
    // Chains the nine fields in pairs: i + 1 < size stops at the last pair, giving name→prefecture
    // through comment→password.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);

    m_name->setObjectName(QStringLiteral("name"));
    m_prefecture->setObjectName(QStringLiteral("prefecture"));
    m_lineKind->setObjectName(QStringLiteral("lineKind"));
    m_speedPlan->setObjectName(QStringLiteral("speedPlan"));
    m_provider->setObjectName(QStringLiteral("provider"));
    m_lineSupplier->setObjectName(QStringLiteral("lineSupplier"));
    m_summary->setObjectName(QStringLiteral("summary"));
    m_environment->setObjectName(QStringLiteral("environment"));
    m_comment->setObjectName(QStringLiteral("comment"));
    m_password->setObjectName(QStringLiteral("password"));
    m_postAndRank->setObjectName(QStringLiteral("postAndRank"));
    m_postOnly->setObjectName(QStringLiteral("postOnly"));
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_status->setObjectName(QStringLiteral("status"));
    m_panel->setObjectName(QStringLiteral("panel"));
}

QComboBox* PostingWindow::boxFor(ReferenceListKind kind) const
{
    switch (kind) {
    case ReferenceListKind::LineKind:
        return m_lineKind;
    case ReferenceListKind::LineSupplier:
        return m_lineSupplier;
    case ReferenceListKind::Provider:
        // Provider falls through to the shared return, so any other value also maps to the
        // provider box.
        break;
    }
    return m_provider;
}

void PostingWindow::fillBox(ReferenceListKind kind, const QStringList& entries)
{
    QComboBox* box = boxFor(kind);
    // The current text is saved before setItems replaces the list and restored after, so a refresh
    // keeps the user's entry. A line-kind pick is dropped because the old index may name a
    // different entry in the new list.
    const QString text = box->currentText();
    setItems(box, entries);
    box->setEditText(text);
    if (kind == ReferenceListKind::LineKind)
        m_pickedLineKind.reset();
}

void PostingWindow::refresh(ReferenceListKind kind)
{
    m_lists->refresh(kind);
}

void PostingWindow::fill(const QString& historyLine, const QStringList& environmentLines)
{
    // Loads the stored entries from the settings file of the flow's configuration.
    fill(historyLine, environmentLines, PostingSettings::load(m_config.flow.settingsFile));
}

void PostingWindow::fill(const QString& historyLine, const QStringList& environmentLines,
                         const Result<PostingSettings::Loaded>& stored)
{
    PostingEntries entries;
    // If loading fails, the error is shown and the form is filled from default-constructed
    // entries.
    if (stored)
        entries = stored->entries;
    else
        MessageBox::error(this, stored.error());

    m_name->setText(entries.name);
    m_prefecture->setCurrentIndex(entries.prefecture);
    m_lineKind->setEditText(entries.lineKind);
    m_speedPlan->setEditText(entries.speedPlan);
    m_provider->setEditText(entries.provider);
    m_lineSupplier->setEditText(entries.lineSupplier);
    m_password->setText(entries.password);
    // A line kind restored from storage counts as typed, not picked.
    m_pickedLineKind.reset();

    // Kept in m_result, so every form sent carries this summary rather than the text box's
    // contents.
    m_result = ResultSummary::fromHistoryLine(historyLine);
    m_summary->setPlainText(m_result.lines.join(u'\n'));
    m_environment->setPlainText(environmentLines.join(u'\n'));
    m_comment->clear();
    m_status->clear();
}

void PostingWindow::openFor(const QString& historyLine, const QStringList& environmentLines)
{
    openFor(historyLine, environmentLines, PostingSettings::load(m_config.flow.settingsFile));
}

void PostingWindow::openFor(const QString& historyLine, const QStringList& environmentLines,
                            const Result<PostingSettings::Loaded>& stored)
{
    // Lists first, then entries: setEditText in fill must come after setItems, or filling the box
    // would replace the entry. Refreshes start last and keep the entry through fillBox.
    for (ReferenceListKind kind : {ReferenceListKind::LineKind, ReferenceListKind::LineSupplier, ReferenceListKind::Provider})
        fillBox(kind, m_lists->storedEntries(kind));
    fill(historyLine, environmentLines, stored);
    for (ReferenceListKind kind : {ReferenceListKind::LineKind, ReferenceListKind::LineSupplier, ReferenceListKind::Provider})
        refresh(kind);
    // Application-modal but opened with show, not exec, so openFor returns at once while other
    // windows stay blocked.
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
}

void PostingWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The name is selected, so typing replaces it.
    m_name->selectAll();
    m_name->setFocus();
}

bool PostingWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Return and Enter never reach the environment box, so those keys cannot add lines to it;
    // every other key passes on.
    if (watched == m_environment && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

PostingFlow::Form PostingWindow::currentForm() const
{
    PostingFlow::Form form;
    BoardPost::Content& content = form.content;
    content.entries.name = m_name->text();
    content.entries.prefecture = m_prefecture->currentIndex();
    // For an editable box currentText is the edit line, whether typed or picked.
    content.entries.lineKind = m_lineKind->currentText();
    content.entries.speedPlan = m_speedPlan->currentText();
    content.entries.provider = m_provider->currentText();
    content.entries.lineSupplier = m_lineSupplier->currentText();
    content.entries.password = m_password->text();
    content.result = m_result;
    content.environmentText = m_environment->toPlainText();
    content.comment = m_comment->toPlainText();
    content.programLine = m_config.programLine;
    // Tells the flow whether the line kind came from the list.
    form.pickedLineKind = m_pickedLineKind;
    return form;
}

void PostingWindow::send(bool rank)
{
    const PostingFlow::Form form = currentForm();
    if (rank)
        m_flow->postAndRank(form);
    else
        m_flow->postOnly(form);
}

void PostingWindow::reject()
{
    // Escape and the cancel button both come here.
    if (m_flow->isBusy()) {
        m_flow->cancel();  // stops a request under way; the window stays for another try
        return;
    }
    QDialog::reject();
}

void PostingWindow::closeEvent(QCloseEvent* event)
{
    // Closing from the title bar is refused while busy; unlike reject, it does not cancel the
    // request.
    if (m_flow->isBusy()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
