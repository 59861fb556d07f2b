/*
 * A dialog listing stored measurement records. A tree of days on the left chooses what the right
 * side shows: a details table, an icon or list view, a speed chart or an hour-of-day chart,
 * stacked in one widget. The lines live in a HistoryWorkingList. fillRecordList derives m_items
 * from them for a day, sorts them, marks the fastest and hands them to RecordModel, which the
 * details and icon views share along with one selection model. Commands act on the tree node when
 * the tree has focus and on the selected records otherwise. Each deletion rebuilds the tree and
 * shows all records again.
 */
#include "gui/HistoryWindow.h"

#include "gui/IconLegendDialog.h"
#include "gui/MessageBox.h"
#include "gui/HourOfDayChart.h"
#include "gui/SpeedChart.h"
#include "gui/WindowFont.h"
#include "history/HistoryChart.h"
#include "history/HistoryCsv.h"

#include <QAbstractTableModel>
#include <QActionGroup>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QSplitter>
#include <QSet>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace {

// Process-wide hook for clipboard text. Because the static is shared, setClipboardWriter replaces
// it for every window at once.
std::function<void(const QString&)>& clipboardWriter()
{
    static std::function<void(const QString&)> writer = [](const QString& text) {
        QGuiApplication::clipboard()->setText(text);
    };
    return writer;
}

// Process-wide hook for the save-file dialog. An empty returned path counts as cancel, and saveCsv
// then writes nothing.
std::function<QString(QWidget*, const QString&, const QString&)>& saveFileNameProvider()
{
    static std::function<QString(QWidget*, const QString&, const QString&)> provider =
        [](QWidget* parent, const QString& caption, const QString& suggestedName) {
            return QFileDialog::getSaveFileName(parent, caption, suggestedName, QStringLiteral("CSV (*.csv)"));
        };
    return provider;
}

// Item-data roles on tree nodes. kDayRole holds the day text and kIsDayRole marks a node as a day;
// the root has neither.
constexpr int kDayRole = Qt::UserRole + 1;
constexpr int kIsDayRole = Qt::UserRole + 2;

// QHeaderView draws Qt::AscendingOrder as a downward caret; the list shows an up arrow for
// ascending, as the platform list view this window was designed with does.
Qt::SortOrder indicatorFor(SortOrder order)
{
    return order == SortOrder::Up ? Qt::DescendingOrder : Qt::AscendingOrder;
}

// Draws on a 16-unit grid scaled to size, so the 16 and 32 pixel versions come from one drawing.
QPixmap drawIcon(RecordIcon icon, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 16.0, size / 16.0);
    switch (icon) {
    case RecordIcon::Fastest: {
        QPainterPath star;
        // Ten points, 36 degrees apart and starting straight up, alternate between radius 7.6 and
        // radius 3.3. Together they make a five-pointed star centred at (8, 8.4).
        for (int i = 0; i < 10; ++i) {
            const double radius = i % 2 == 0 ? 7.6 : 3.3;
            const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
            const QPointF point(8 + radius * std::cos(angle), 8.4 + radius * std::sin(angle));
            if (i == 0)
                star.moveTo(point);
            else
                star.lineTo(point);
        }
        star.closeSubpath();
        painter.setPen(QPen(QColor(0xa8, 0x5c, 0x00), 1));
        painter.setBrush(QColor(0xff, 0xb9, 0x1a));
        painter.drawPath(star);
        break;
    }
    case RecordIcon::Normal:
        painter.setPen(QPen(QColor(0x16, 0x4f, 0x8f), 1));
        painter.setBrush(QColor(0x3a, 0x8e, 0xe6));
        painter.drawEllipse(QRectF(2, 2, 12, 12));
        painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({QPointF(5, 8.2), QPointF(7.2, 10.4), QPointF(11, 5.8)}));
        break;
    case RecordIcon::NotMeasurable:
        painter.setPen(QPen(QColor(0x8c, 0x1c, 0x13), 1));
        painter.setBrush(QColor(0xd9, 0x3b, 0x2b));
        painter.drawEllipse(QRectF(2, 2, 12, 12));
        painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        painter.drawLine(QPointF(5.5, 10.5), QPointF(10.5, 5.5));
        break;
    }
    return pixmap;
}

} // namespace

// The shown records in displayed order, for the details view and the icon and list views.
class RecordModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The model keeps only a pointer to the window's list. Each change to that list must be
    // followed by setItems, so the views reset and re-read it.
    void setItems(const QList<HistoryListItem>* items)
    {
        beginResetModel();
        m_items = items;
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A flat table: only the invisible root has children, and with no list set there are no
        // rows.
        return parent.isValid() || !m_items ? 0 : int(m_items->size());
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : HistoryListItem::kColumnCount;
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || !m_items || index.row() >= m_items->size())
            return {};
        const HistoryListItem& item = m_items->at(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return item.columnText(index.column());
        case Qt::DecorationRole:
            // Only the first column shows an icon. The RecordIcon value indexes imageList, which
            // is ordered Fastest, Normal, NotMeasurable.
            if (index.column() == 0)
                return m_icons.at(static_cast<int>(item.icon));
            return {};
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(
                (HistoryListing::isRightAligned(index.column()) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= HistoryListItem::kColumnCount)
            return {};
        if (role == Qt::DisplayRole)
            return HistoryListing::kColumnHeaders.at(section);
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(
                (HistoryListing::isRightAligned(section) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        return {};
    }

private:
    const QList<HistoryListItem>* m_items = nullptr;
    // Taken once per model from the cached icon list.
    const QList<QIcon> m_icons = HistoryWindow::imageList();
};

HistoryWindow::HistoryWindow(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("履歴一覧"));
    setFont(windowFont());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    buildWindow();
    buildMenus();
    m_legend = new IconLegendDialog(this);
}

HistoryWindow::~HistoryWindow()
{
    // The views outlive the items they show by a little: they go with the QObject children.
    m_model->setItems(nullptr);
}

QList<QIcon> HistoryWindow::imageList()
{
    // Built on the first call and kept for the process. Each icon holds a 16 and a 32 pixel
    // pixmap, so the list view's 16-pixel size and the icon view's 32-pixel size both draw without
    // scaling.
    static const QList<QIcon> icons = [] {
        QList<QIcon> list;
        for (const RecordIcon icon : {RecordIcon::Fastest, RecordIcon::Normal, RecordIcon::NotMeasurable}) {
            QIcon both;
            both.addPixmap(drawIcon(icon, 16));
            both.addPixmap(drawIcon(icon, 32));
            list << both;
        }
        return list;
    }();
    return icons;
}

void HistoryWindow::setClipboardWriter(std::function<void(const QString&)> writer)
{
    clipboardWriter() = std::move(writer);
}

void HistoryWindow::setSaveFileNameProvider(std::function<QString(QWidget*, const QString&, const QString&)> provider)
{
    saveFileNameProvider() = std::move(provider);
}

void HistoryWindow::buildWindow()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    m_tree = new QTreeWidget(splitter);
    m_tree->setHeaderHidden(true);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);

    m_stack = new QStackedWidget(splitter);
    m_model = new RecordModel(this);
    // The model points at m_items from the start; setWorkingList fills the list later.
    m_model->setItems(&m_items);

    m_details = new QTreeView(m_stack);
    m_details->setRootIsDecorated(false);
    m_details->setUniformRowHeights(true);
    m_details->setItemsExpandable(false);
    m_details->setAllColumnsShowFocus(true);
    m_details->setModel(m_model);
    QHeaderView* header = m_details->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // Column -1 means no sort arrow is shown until showRecords applies the current sort.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int column = 0; column < HistoryListItem::kColumnCount; ++column)
        m_details->setColumnWidth(column, HistoryListing::kColumnWidths[column]);
    connect(header, &QHeaderView::sectionClicked, this, &HistoryWindow::clickHeader);

    m_iconView = new QListView(m_stack);
    m_iconView->setModel(m_model);
    // Both views use the details view's selection model. A selection made in one is seen in the
    // other, and it is the one selectedRows and the commands read.
    m_iconView->setSelectionModel(m_details->selectionModel());
    m_iconView->setUniformItemSizes(true);

    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(m_details), static_cast<QAbstractItemView*>(m_iconView)}) {
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        // A double-click runs post, with the same checks as the menu command.
        connect(view, &QAbstractItemView::doubleClicked, this, [this] { post(); });
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint& pos) { openListMenu(view, pos); });
    }
    // Selection stays visible when the list loses focus.
    QPalette keep = m_details->palette();
    keep.setColor(QPalette::Inactive, QPalette::Highlight, keep.color(QPalette::Active, QPalette::Highlight));
    keep.setColor(QPalette::Inactive, QPalette::HighlightedText, keep.color(QPalette::Active, QPalette::HighlightedText));
    m_details->setPalette(keep);
    m_iconView->setPalette(keep);

    m_chart = new SpeedChart(m_stack);
    m_stack->addWidget(m_details);
    m_stack->addWidget(m_iconView);
    m_stack->addWidget(m_chart);
    m_hourChart = new HourOfDayChart(m_stack);
    m_stack->addWidget(m_hourChart);

    splitter->addWidget(m_tree);
    splitter->addWidget(m_stack);
    splitter->setStretchFactor(1, 1);
    // Initial widths: 176 pixels for the tree and 424 for the records, which fill the 600-pixel
    // width that showCentredOn sets.
    splitter->setSizes({176, 424});
    splitter->setChildrenCollapsible(false);
    layout->addWidget(splitter, 1);

    auto* status = new QStatusBar(this);
    status->setSizeGripEnabled(true);
    // Three status panels. The first two are fixed at 230 pixels; the third may shrink to nothing
    // and takes the remaining width with stretch 1. Only the first two get text here.
    for (const int width : {230, 230, 200}) {
        auto* panel = new QLabel(status);
        panel->setMinimumWidth(width == 200 ? 0 : width);
        panel->setMaximumWidth(width);
        status->addWidget(panel, width == 200 ? 1 : 0);
        m_panels << panel;
    }
    layout->addWidget(status);

    // Choosing a node refills the list for that day, or for all records when the root is chosen,
    // because selectedDay is then empty. A null current item is ignored.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (current)
            fillRecordList(selectedDay());
    });
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // Focus moves to the tree first, so treeHasFocus, the enabling rules and the command
        // targets all refer to the tree.
        m_tree->setFocus(Qt::PopupFocusReason);
        updateEnabling();
        m_treeMenu->exec(m_tree->viewport()->mapToGlobal(pos));
    });
}

void HistoryWindow::buildMenus()
{
    auto* bar = new QMenuBar(this);
    layout()->setMenuBar(bar);
    Actions& a = m_actions;

    m_fileMenu = bar->addMenu(QStringLiteral("ファイル(&F)"));
    a.post = m_fileMenu->addAction(QStringLiteral("投稿(&T)"));
    a.post->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    // The menu's Enter belongs to the list: on the tree it does nothing.
    connect(a.post, &QAction::triggered, this, [this] {
        if (!treeHasFocus())
            post();
    });
    a.saveCsv = m_fileMenu->addAction(QStringLiteral("CSVで保存(&S)…"), this, &HistoryWindow::saveCsv);
    m_fileMenu->addSeparator();
    a.close = m_fileMenu->addAction(QStringLiteral("閉じる(&C)"), this, &QDialog::accept);

    m_editMenu = bar->addMenu(QStringLiteral("編集(&E)"));
    a.removeAll = m_editMenu->addAction(QStringLiteral("全履歴削除"), this, &HistoryWindow::removeAll);
    a.remove = m_editMenu->addAction(QStringLiteral("削除"), this, &HistoryWindow::remove);
    a.remove->setShortcut(QKeySequence(Qt::Key_Delete));
    m_editMenu->addSeparator();
    a.copyAll = m_editMenu->addAction(QStringLiteral("全履歴コピー"), this, &HistoryWindow::copyAll);
    a.copy = m_editMenu->addAction(QStringLiteral("コピー(&C)"), this, &HistoryWindow::copy);
    a.copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));

    QMenu* viewMenu = bar->addMenu(QStringLiteral("表示(&V)"));
    auto* views = new QActionGroup(this);
    // Each view entry is checkable within one exclusive group. setView also checks it, so the menu
    // follows a view chosen in code.
    const auto addView = [&](const QString& caption, View view) {
        QAction* action = viewMenu->addAction(caption, this, [this, view] { setView(view); });
        action->setCheckable(true);
        views->addAction(action);
        return action;
    };
    a.icons = addView(QStringLiteral("アイコン(&N)"), View::Icons);
    a.list = addView(QStringLiteral("一覧(&L)"), View::List);
    a.details = addView(QStringLiteral("詳細(&D)"), View::Details);
    viewMenu->addSeparator();
    a.chart = addView(QStringLiteral("グラフ(&G)"), View::Chart);
    a.byHour = addView(HourOfDayStats::kViewTitle, View::HourOfDay);

    QMenu* helpMenu = bar->addMenu(QStringLiteral("ヘルプ(&H)"));
    a.iconLegend = helpMenu->addAction(QStringLiteral("アイコンの説明"), this, &HistoryWindow::showIconLegend);
    a.versionInfo = helpMenu->addAction(QStringLiteral("バージョン情報(&A)"), this, &HistoryWindow::versionInfoRequested);

    // Pop-up shortcuts are shown only; the menu bar's entries carry the working ones.
    m_listMenu = new QMenu(this);
    a.listPost = m_listMenu->addAction(QStringLiteral("投稿"), this, &HistoryWindow::post);
    a.listPost->setShortcut(QKeySequence(Qt::Key_Return));
    m_listMenu->setDefaultAction(a.listPost);
    a.listRemove = m_listMenu->addAction(QStringLiteral("削除"), this, &HistoryWindow::remove);
    a.listRemove->setShortcut(QKeySequence(Qt::Key_Delete));
    a.listCopy = m_listMenu->addAction(QStringLiteral("コピー(&C)"), this, &HistoryWindow::copy);
    a.listCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    m_treeMenu = new QMenu(this);
    a.treeRemove = m_treeMenu->addAction(QStringLiteral("削除"), this, &HistoryWindow::remove);
    a.treeRemove->setShortcut(QKeySequence(Qt::Key_Delete));
    a.treeCopy = m_treeMenu->addAction(QStringLiteral("コピー(&C)"), this, &HistoryWindow::copy);
    a.treeCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    for (QAction* action : {a.listPost, a.listRemove, a.listCopy, a.treeRemove, a.treeCopy})
        action->setShortcutContext(Qt::WidgetShortcut);

    // The rules apply while a menu is open; shortcuts always reach the commands, which check
    // the same conditions themselves.
    for (QMenu* menu : {m_fileMenu, m_editMenu, m_listMenu, m_treeMenu}) {
        connect(menu, &QMenu::aboutToShow, this, &HistoryWindow::updateEnabling);
        // When a menu closes, the menu bar's post, delete and copy entries are enabled again, so
        // their shortcuts reach the commands whatever the last shown menu decided.
        connect(menu, &QMenu::aboutToHide, this, [this] {
            for (QAction* action : {m_actions.post, m_actions.remove, m_actions.copy})
                action->setEnabled(true);
        });
    }
}

void HistoryWindow::setWorkingList(const QStringList& lines)
{
    // Replaces the working list. It then switches to the details view, rebuilds the day tree,
    // makes the root current and shows every record, with focus on the details list.
    m_working = HistoryWorkingList(lines);
    setView(View::Details);
    buildDayTree();
    m_tree->setCurrentItem(m_tree->topLevelItem(0));
    fillRecordList(std::nullopt);
    m_details->setFocus();
}

void HistoryWindow::showCentredOn(QWidget* owner)
{
    setWindowState(Qt::WindowNoState);
    // The window always opens in normal state at 600 by 400, centred on the owner's frame when one
    // is given, and runs modally.
    resize(600, 400);
    if (owner)
        move(owner->frameGeometry().center() - rect().center());
    exec();
}

void HistoryWindow::buildDayTree()
{
    // Signals are blocked while the tree is cleared and rebuilt, so removing items causes no
    // refills through currentItemChanged.
    const QSignalBlocker quiet(m_tree);
    m_tree->clear();
    // The root carries no day roles, which is how rootSelected and selectedDay tell it apart from
    // a day.
    auto* root = new QTreeWidgetItem(m_tree, {HistoryListing::kRootText});
    for (const QString& day : HistoryListing::dayRuns(m_working.lines())) {
        auto* node = new QTreeWidgetItem(root, {day});
        node->setData(0, kDayRole, day);
        node->setData(0, kIsDayRole, true);
    }
    m_tree->expandAll();
}

void HistoryWindow::fillRecordList(const std::optional<QString>& day)
{
    // Takes the records of the given day, or all records when day is empty. They are sorted by the
    // current sort, then the fastest is marked.
    m_items = HistoryListing::items(m_working.lines(), day);
    HistoryListing::sort(m_items, m_sort);
    HistoryListing::markFastest(m_items);
    showRecords();
    fitColumns();
    // The first panel counts all stored lines; the second counts only those shown.
    m_panels[0]->setText(HistoryListing::totalCountText(m_working.lines().size()));
    m_panels[1]->setText(HistoryListing::shownCountText(day, m_items.size()));
}

void HistoryWindow::showRecords()
{
    m_model->setItems(&m_items);
    // The header arrow is set from m_sort on each display, mapped through indicatorFor.
    m_details->header()->setSortIndicator(m_sort.column, indicatorFor(m_sort.order));
    // Both charts get the same items as the list, in the same filtered set.
    m_chart->setPoints(HistoryChart::points(m_items));
    m_hourChart->setTable(HourOfDayStats::group(m_items));
}

void HistoryWindow::fitColumns()
{
    QStyleOptionViewItem option;
    option.initFrom(m_details->viewport());
    option.widget = m_details;
    option.font = m_details->font();
    const int iconSize = m_details->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, m_details);
    option.decorationSize = m_details->iconSize().isValid() ? m_details->iconSize() : QSize(iconSize, iconSize);
    const QFontMetrics metrics(option.font);
    QHeaderView* header = m_details->header();
    for (int column = 0; column < HistoryListItem::kColumnCount; ++column) {
        // The delegate measures one cell, the one with the widest text: cheap for long histories.
        int widestRow = -1;
        int widestText = -1;
        // Text width alone picks the row to measure. On equal widths the first row wins, because
        // the comparison is strict.
        for (int row = 0; row < m_items.size(); ++row) {
            const int width = metrics.horizontalAdvance(m_items.at(row).columnText(column));
            if (width > widestText) {
                widestText = width;
                widestRow = row;
            }
        }
        // A column never goes below its configured width or the width its header text needs.
        int width = std::max(HistoryListing::kColumnWidths[column], header->sectionSizeHint(column));
        if (widestRow >= 0) {
            const QModelIndex cell = m_model->index(widestRow, column);
            // A pixel or two for the rounding between the measured and the laid-out text.
            width = std::max(width, m_details->itemDelegateForIndex(cell)->sizeHint(option, cell).width() + 2);
        }
        // Columns only grow, so a column made wider by the user or an earlier fill keeps its
        // width.
        if (header->sectionSize(column) < width)
            m_details->setColumnWidth(column, width);
    }
}

void HistoryWindow::clickHeader(int column)
{
    // The selection and the current item are remembered by record line number, because sorting
    // moves rows. After sorting, each row is matched again by its line.
    const QList<int> selectedList = selectedLines();
    const QSet<int> selected(selectedList.cbegin(), selectedList.cend());
    int current = -1;
    if (const QModelIndex index = m_details->currentIndex(); index.isValid())
        current = m_items.at(index.row()).line;
    // m_sort.click works out the new column and order from the clicked column.
    m_sort.click(column);
    HistoryListing::sort(m_items, m_sort);
    showRecords();

    QList<int> rows;
    for (int row = 0; row < m_items.size(); ++row) {
        if (selected.contains(m_items.at(row).line))
            rows << row;
        if (m_items.at(row).line == current)
            m_details->selectionModel()->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::NoUpdate);
    }
    // The remembered rows are selected again as runs of ranges. The current index has already been
    // moved without touching the selection.
    m_details->selectionModel()->select(rowSelection(rows), QItemSelectionModel::Select);
}

void HistoryWindow::setView(View view)
{
    m_view = view;
    switch (view) {
    case View::Icons:
        // Icon mode uses 32-pixel icons on a 120×72 grid with wrapped labels, and items cannot be
        // dragged.
        m_iconView->setViewMode(QListView::IconMode);
        m_iconView->setIconSize(QSize(32, 32));
        m_iconView->setGridSize(QSize(120, 72));
        m_iconView->setWordWrap(true);
        m_iconView->setMovement(QListView::Static);
        m_stack->setCurrentWidget(m_iconView);
        m_actions.icons->setChecked(true);
        break;
    case View::List:
        // List mode reuses the same view with 16-pixel icons, flowing in columns from top to
        // bottom and laid out again on resize. The grid set by icon mode is cleared here.
        m_iconView->setViewMode(QListView::ListMode);
        m_iconView->setIconSize(QSize(16, 16));
        m_iconView->setGridSize(QSize());
        m_iconView->setWordWrap(false);
        m_iconView->setFlow(QListView::TopToBottom);
        m_iconView->setWrapping(true);
        m_iconView->setResizeMode(QListView::Adjust);
        m_stack->setCurrentWidget(m_iconView);
        m_actions.list->setChecked(true);
        break;
    case View::Details:
        m_stack->setCurrentWidget(m_details);
        m_actions.details->setChecked(true);
        break;
    case View::Chart:
        m_stack->setCurrentWidget(m_chart);
        m_actions.chart->setChecked(true);
        break;
    case View::HourOfDay:
        m_stack->setCurrentWidget(m_hourChart);
        m_actions.byHour->setChecked(true);
        break;
    }
}

bool HistoryWindow::treeHasFocus() const
{
    // The window's focus child, even while another window is active (a menu, a test).
    return focusWidget() == m_tree;
}

QList<int> HistoryWindow::selectedRows() const
{
    // The rows of the shared selection, sorted ascending whatever order they were picked in.
    QList<int> rows;
    for (const QModelIndex& index : m_details->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

QItemSelection HistoryWindow::rowSelection(QList<int> rows) const
{
    // One range per run of neighbouring rows: a range per row makes selecting them all quadratic.
    std::sort(rows.begin(), rows.end());
    QItemSelection selection;
    const int lastColumn = HistoryListItem::kColumnCount - 1;
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype end = i;
        // A row joins the run while it is at most one more than the row before, so duplicates stay
        // in the same run. For example, rows 2, 3, 4, 7, 8 give two ranges, 2–4 and 7–8, each
        // spanning all columns.
        while (end + 1 < rows.size() && rows.at(end + 1) <= rows.at(end) + 1)
            ++end;
        selection.append(QItemSelectionRange(m_model->index(rows.at(i), 0), m_model->index(rows.at(end), lastColumn)));
        i = end + 1;
    }
    return selection;
}

void HistoryWindow::selectRows(const QList<int>& rows)
{
    QItemSelectionModel* model = m_details->selectionModel();
    model->select(rowSelection(rows), QItemSelectionModel::ClearAndSelect);
    // The last row of the list as passed becomes current without changing the selection. An empty
    // list clears both the selection and the current index.
    model->setCurrentIndex(rows.isEmpty() ? QModelIndex() : m_model->index(rows.constLast(), 0),
                           QItemSelectionModel::NoUpdate);
}

QList<int> HistoryWindow::selectedLines() const
{
    QList<int> lines;
    // Record line numbers of the selected rows, in displayed order.
    for (const int row : selectedRows())
        lines << m_items.at(row).line;
    return lines;
}

bool HistoryWindow::hasCurrentItem() const
{
    return m_details->selectionModel()->currentIndex().isValid();
}

bool HistoryWindow::rootSelected() const
{
    const QTreeWidgetItem* node = m_tree->currentItem();
    // Any node without the day flag counts as the root; no node at all does not.
    return node && !node->data(0, kIsDayRole).toBool();
}

std::optional<QString> HistoryWindow::selectedDay() const
{
    const QTreeWidgetItem* node = m_tree->currentItem();
    if (!node || !node->data(0, kIsDayRole).toBool())
        return std::nullopt;
    return node->data(0, kDayRole).toString();
}

void HistoryWindow::updateEnabling()
{
    // The rules depend on whether the tree has focus, how many rows are selected and whether the
    // tree has a current node. One rule set feeds the menu bar's, the list pop-up's and the tree
    // pop-up's copies of each command.
    const HistoryCommands::Enabling rules =
        HistoryCommands::enabling(treeHasFocus(), int(selectedRows().size()), m_tree->currentItem() != nullptr);
    m_actions.post->setEnabled(rules.post);
    m_actions.listPost->setEnabled(rules.post);
    for (QAction* action : {m_actions.remove, m_actions.listRemove, m_actions.treeRemove})
        action->setEnabled(rules.remove);
    for (QAction* action : {m_actions.copy, m_actions.listCopy, m_actions.treeCopy})
        action->setEnabled(rules.copy);
}

void HistoryWindow::openListMenu(QAbstractItemView* view, const QPoint& pos)
{
    view->setFocus(Qt::PopupFocusReason);
    updateEnabling();
    m_listMenu->exec(view->viewport()->mapToGlobal(pos));
}

void HistoryWindow::post()
{
    // checkPost picks the line to post, or a warning, from the selected lines and whether there is
    // a current item. On a warning nothing is emitted.
    const HistoryCommands::PostCheck check =
        HistoryCommands::checkPost(m_working.lines(), selectedLines(), hasCurrentItem());
    if (!check.warning.isEmpty()) {
        MessageBox::warning(this, check.warning);
        return;
    }
    emit postRequested(check.line);
}

void HistoryWindow::showAllAfterChange()
{
    // After a change the tree is rebuilt from the remaining lines, and the list shows all records
    // again whatever day was chosen before.
    buildDayTree();
    m_tree->setCurrentItem(m_tree->topLevelItem(0));
    fillRecordList(std::nullopt);
}

void HistoryWindow::remove()
{
    if (treeHasFocus()) {
        // With the tree focused, the root deletes everything and a day node deletes that day, each
        // only after a question. Any other case does nothing.
        if (rootSelected()) {
            if (!MessageBox::question(this, HistoryCommands::kDeleteAllQuestion))
                return;
            m_working.clear();
        } else if (const std::optional<QString> day = selectedDay()) {
            if (!MessageBox::question(this, HistoryCommands::deleteDayQuestion(*day)))
                return;
            m_working.deleteDay(*day);
        } else {
            return;
        }
    } else {
        const QList<int> lines = selectedLines();
        // In a list, nothing happens without both a selection and a current item, the same
        // condition copy uses.
        if (lines.isEmpty() || !hasCurrentItem())
            return;
        if (!MessageBox::question(this, HistoryCommands::kDeleteSelectedQuestion))
            return;
        // One question covers the whole selection, and all its lines are deleted together.
        m_working.deleteLines(lines);
    }
    showAllAfterChange();
}

void HistoryWindow::removeAll()
{
    if (!MessageBox::question(this, HistoryCommands::kDeleteAllQuestion))
        return;
    m_working.clear();
    showAllAfterChange();
}

void HistoryWindow::copy()
{
    if (treeHasFocus()) {
        // Mirrors remove: the root copies every line and a day node copies that day. No question
        // is asked.
        if (rootSelected())
            clipboardWriter()(m_working.copyAll());
        else if (const std::optional<QString> day = selectedDay())
            clipboardWriter()(m_working.copyDay(*day));
        return;
    }
    const QList<int> lines = selectedLines();
    if (lines.isEmpty() || !hasCurrentItem())
        return;
    clipboardWriter()(m_working.copyLines(lines));
}

void HistoryWindow::copyAll()
{
    clipboardWriter()(m_working.copyAll());
}

void HistoryWindow::saveCsv()
{
    // An empty path means the dialog was cancelled.
    const QString path = saveFileNameProvider()(this, HistoryCsv::kSaveCaption, HistoryCsv::kSuggestedName);
    if (path.isEmpty())
        return;
    // The CSV is built from the shown records in displayed order, together with the working lines.
    // A failed save shows its error in a message box.
    const Status saved = HistoryCsv::save(path, HistoryCsv::document(m_items, m_working.lines()));
    if (!saved)
        MessageBox::error(this, saved.error());
}

void HistoryWindow::showIconLegend()
{
    // The icons are handed over each time from the shared cache.
    m_legend->setIcons(imageList());
    m_legend->showCentredOn(this);
}
