#pragma once

#include "app/PostingSetup.h"
#include "posting/PostingEntries.h"
#include "posting/PostingFlow.h"
#include "posting/ReferenceListRefresher.h"
#include "posting/ResultSummary.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// "ケストリン・投稿画面": posts one measurement from the history to the board, and to the ranking.
// It opens at once with the stored or built-in suggestions and refills each box when the list server
// answers, keeping the box's text.
class PostingWindow : public QDialog
{
    Q_OBJECT

public:
    struct Config : PostingSetup
    {
        std::function<void(const QString& url)> openUrl; // the desktop's browser when empty
    };

    explicit PostingWindow(Config config, QWidget* parent = nullptr);
    ~PostingWindow() override;

    // Fills the window for one postable history line, asks the list server for fresh lists and shows
    // the window modally without blocking the caller.
    void openFor(const QString& historyLine, const QStringList& environmentLines);
    // With section TOUKOU already read (or the error that kept it from being read).
    void openFor(const QString& historyLine, const QStringList& environmentLines,
                 const Result<PostingSettings::Loaded>& stored);
    // The filling step alone: entries from section TOUKOU, the summary, the environment report.
    void fill(const QString& historyLine, const QStringList& environmentLines);
    void fill(const QString& historyLine, const QStringList& environmentLines,
              const Result<PostingSettings::Loaded>& stored);

    // "すべての更新(&U)", "プロバイダ更新(&P)".
    QAction* refreshAllAction() const { return m_refreshAll; }
    QAction* refreshProvidersAction() const { return m_refreshProviders; }

    const ResultSummary& postedResult() const { return m_result; }
    // A post is under way; cancel() stops its request.
    bool isPosting() const { return m_flow->isBusy(); }
    void cancel() { m_flow->cancel(); }

public slots:
    // While a post is under way: stops its request, and the window stays.
    void reject() override;

signals:
    // From the first question of a post to its last message.
    void busyChanged(bool busy);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Prompts;

    void buildWidgets();
    void refresh(ReferenceListKind kind);
    void fillBox(ReferenceListKind kind, const QStringList& entries);
    QComboBox* boxFor(ReferenceListKind kind) const;
    PostingFlow::Form currentForm() const;
    void send(bool rank);

    Config m_config;
    std::unique_ptr<Prompts> m_prompts;
    ReferenceListRefresher* m_lists = nullptr;
    PostingFlow* m_flow = nullptr;
    ResultSummary m_result;
    std::optional<int> m_pickedLineKind;

    QWidget* m_panel = nullptr;
    QLineEdit* m_name = nullptr;
    QComboBox* m_prefecture = nullptr;
    QComboBox* m_lineKind = nullptr;
    QComboBox* m_speedPlan = nullptr;
    QComboBox* m_provider = nullptr;
    QComboBox* m_lineSupplier = nullptr;
    QPlainTextEdit* m_summary = nullptr;
    QPlainTextEdit* m_environment = nullptr;
    QPlainTextEdit* m_comment = nullptr;
    QLineEdit* m_password = nullptr;
    QPushButton* m_postAndRank = nullptr;
    QPushButton* m_postOnly = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_status = nullptr;
    QAction* m_refreshAll = nullptr;
    QAction* m_refreshProviders = nullptr;
    QAction* m_refreshSuppliers = nullptr;
};
