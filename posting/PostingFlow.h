#pragma once

#include "posting/BoardPost.h"
#include "support/BackgroundTask.h"
#include "support/HttpClient.h"
#include "support/RequestProfile.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// What the flows need from the window: its message boxes and the desktop's browser.
class PostingPrompts
{
public:
    virtual ~PostingPrompts() = default;
    virtual bool ask(const QString& text, bool yesIsDefault) = 0;  // caption "確認"
    virtual void warning(const QString& text) = 0;                 // caption "警告"
    virtual void information(const QString& caption, const QString& text) = 0;
    virtual void error(const QString& caption, const Error& error) = 0;  // the message, its cause as detail
    virtual void openUrl(const QString& url) = 0;
};

// The two ways of sending from the posting window: to the board only, or to the board and then to the
// ranking. Each is a chain of steps on the calling thread: the questions, then a request in a background
// task whose reply continues the chain. busyChanged tells the window to lock its inputs from the first
// step to the last, and finished() tells how the chain ended. cancel() ends a request under way at once.
class PostingFlow : public QObject
{
    Q_OBJECT

public:
    struct Config
    {
        QString boardHost;  // https base URL of the board server, without trailing '/'
        QString listHost;   // the list server's, which also keeps the ranking
        QString caFile;     // extra CA to trust, may be empty
        QString settingsFile;
        QString lockFile;   // guards the settings file, may be empty
        QString pcFile;     // "PC.DAT"
        QString postFile;   // "post.txt"
        QString headFile;   // "head.txt"
        QString productVersion;
        long stallTimeoutMs = 0;  // given up after this long without activity; 0: the request kind's own limit
    };

    // What the window holds when a send button is pressed.
    struct Form
    {
        BoardPost::Content content;
        std::optional<int> pickedLineKind;  // position picked from the list in this opening
    };

    enum class Outcome { StayOpen, Close };

    PostingFlow(Config config, PostingPrompts& prompts, QObject* parent = nullptr);

    // Start the chain; nothing happens while one is under way.
    void postOnly(const Form& form);
    void postAndRank(const Form& form);
    // Stops the request under way at once and ends the chain without a message: a board post that was
    // stopped stays open for another try ("post.txt" is gone at once); a stopped ranking request leaves
    // the board post standing.
    void cancel();

    bool isBusy() const { return m_busy; }
    // A request is under way (the only step cancel() can end).
    bool isSending() const { return m_request.isRunning(); }

    struct Exchange
    {
        HttpResult result;
        QByteArray reply;
    };

signals:
    void statusChanged(const QString& text);
    void busyChanged(bool busy);
    void finished(PostingFlow::Outcome outcome);

private:
    void send(const Form& form, bool withRanking);
    void postToBoard();
    void onBoardReply(const Exchange& exchange);
    void keepEntries();
    void registerRanking();
    void onRankingReply(const Exchange& exchange);
    void askOpenBoard();
    void startRequest(RequestKind kind, const QString& url, const QByteArray& body, void (PostingFlow::*next)(const Exchange&));
    void end(Outcome outcome);
    void setBusy(bool busy);

    Config m_config;
    PostingPrompts& m_prompts;
    bool m_busy = false;
    bool m_cancelled = false;
    bool m_withRanking = false;
    Form m_form;
    BackgroundTask m_request;
};
