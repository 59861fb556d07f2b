#pragma once

#include "history/HistoryListing.h"
#include "history/HistoryCommands.h"
#include "history/HistoryWorkingList.h"

#include <QDialog>
#include <QIcon>
#include <QItemSelection>
#include <QList>

#include <functional>
#include <optional>

class IconLegendDialog;
class QAbstractItemView;
class QLabel;
class QListView;
class QMenu;
class QStackedWidget;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class RecordModel;
class SpeedChart;

// "履歴一覧": browses a working copy of the history by day, sorts, copies, deletes and picks a
// record to post. Created once; the main window hands it a copy before each opening and
// takes the result back afterwards:
//
//     window.setWorkingList(history);
//     window.showCentredOn(mainWindow);
//     if (window.workingList().isChanged())
//         commit(window.workingList().original(), window.workingList().lines());
//
// The list's sort state (which header carries the arrow) is kept between openings.
class HistoryWindow : public QDialog
{
    Q_OBJECT

public:
    enum class View { Icons, List, Details, Chart };

    explicit HistoryWindow(QWidget* parent = nullptr);
    ~HistoryWindow() override;

    // A fresh opening: details view, the day tree rebuilt, the root selected, all records.
    void setWorkingList(const QStringList& lines);
    const HistoryWorkingList& workingList() const { return m_working; }
    // Modal at 600 × 400, centred on `owner`; returns when the window closes.
    void showCentredOn(QWidget* owner);

    // Commands, as the menus, pop-ups, shortcuts and double-click reach them.
    void post();
    void remove();
    void removeAll();
    void copy();
    void copyAll();
    void saveCsv();
    void showIconLegend();
    void setView(View view);
    void clickHeader(int column);

    void buildDayTree();
    // nullopt: every record (the root).
    void fillRecordList(const std::optional<QString>& day);
    // The enabling rules for the control that has the focus.
    void updateEnabling();

    // Seams for tests: where copied text goes, and which file "CSVで保存" writes (empty: cancelled).
    static void setClipboardWriter(std::function<void(const QString&)> writer);
    static void setSaveFileNameProvider(
        std::function<QString(QWidget* parent, const QString& caption, const QString& suggestedName)> provider);

    // The image list: index 0 fastest, 1 normal, 2 not measurable.
    static QList<QIcon> imageList();

    struct Actions
    {
        QAction* post = nullptr;
        QAction* saveCsv = nullptr;
        QAction* close = nullptr;
        QAction* removeAll = nullptr;
        QAction* remove = nullptr;
        QAction* copyAll = nullptr;
        QAction* copy = nullptr;
        QAction* icons = nullptr;
        QAction* list = nullptr;
        QAction* details = nullptr;
        QAction* chart = nullptr;
        QAction* iconLegend = nullptr;
        QAction* versionInfo = nullptr;
        QAction* listPost = nullptr;
        QAction* listRemove = nullptr;
        QAction* listCopy = nullptr;
        QAction* treeRemove = nullptr;
        QAction* treeCopy = nullptr;
    };
    const Actions& actions() const { return m_actions; }
    QTreeWidget* dayTree() const { return m_tree; }
    QTreeView* detailsView() const { return m_details; }
    QListView* iconView() const { return m_iconView; }
    SpeedChart* chart() const { return m_chart; }
    QLabel* statusPanel(int index) const { return m_panels.value(index); }
    QMenu* listMenu() const { return m_listMenu; }
    QMenu* treeMenu() const { return m_treeMenu; }
    IconLegendDialog* iconLegend() const { return m_legend; }
    View view() const { return m_view; }
    const QList<HistoryListItem>& shownItems() const { return m_items; }
    const HistorySortState& sortState() const { return m_sort; }
    // Rows of the list in displayed order.
    QList<int> selectedRows() const;
    void selectRows(const QList<int>& rows);

signals:
    // Checks passed: post this history line (the posting window takes it from here).
    void postRequested(const QString& line);
    void versionInfoRequested();

private:
    void buildWindow();
    void buildMenus();
    bool treeHasFocus() const;
    QList<int> selectedLines() const;
    bool hasCurrentItem() const;
    std::optional<QString> selectedDay() const;  // nullopt for the root or no node
    bool rootSelected() const;
    void showAllAfterChange();
    void showRecords();
    void openListMenu(QAbstractItemView* view, const QPoint& pos);
    QItemSelection rowSelection(QList<int> rows) const;

    HistoryWorkingList m_working;
    QList<HistoryListItem> m_items;
    HistorySortState m_sort;
    View m_view = View::Details;

    QTreeWidget* m_tree = nullptr;
    QStackedWidget* m_stack = nullptr;
    QTreeView* m_details = nullptr;
    QListView* m_iconView = nullptr;
    SpeedChart* m_chart = nullptr;
    RecordModel* m_model = nullptr;
    QList<QLabel*> m_panels;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_editMenu = nullptr;
    QMenu* m_listMenu = nullptr;
    QMenu* m_treeMenu = nullptr;
    IconLegendDialog* m_legend = nullptr;
    Actions m_actions;
};
