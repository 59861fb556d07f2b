#pragma once

#include "posting/BoardPost.h"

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
    virtual void error(const QString& caption, const QString& text) = 0;
    virtual void openUrl(const QString& url) = 0;
};

// The two ways of sending from the posting window: to the board only, or to the board and then to the
// ranking. The requests wait on helper threads while the calling thread keeps handling its events, so
// the window repaints; busyChanged tells the window to lock its inputs meanwhile.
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

    Outcome postOnly(const Form& form);
    Outcome postAndRank(const Form& form);

    bool isBusy() const { return m_busy; }

signals:
    void statusChanged(const QString& text);
    void busyChanged(bool busy);

private:
    Outcome send(const Form& form, bool withRanking);
    bool postToBoard(const Form& form);
    void registerRanking(const Form& form);
    void askOpenBoard(const Form& form);
    void setBusy(bool busy);

    Config m_config;
    PostingPrompts& m_prompts;
    bool m_busy = false;
};
