/*
 * Drives the posting window's send chain on the calling thread. send() stores the form;
 * postToBoard validates it, asks the user and writes the post file; startRequest then runs the
 * board POST in the background and hands the reply to onBoardReply. A reply judged a success leads
 * to keepEntries, whose background writes are followed either by the ranking request and
 * onRankingReply or by the offer to open the board. Every background step goes through the one
 * task m_request, which isRunning() and cancel() watch. m_busy is set by send() and cleared only
 * in end(), and m_cancelled is set by cancel() and read by both reply handlers.
 */
#include "posting/PostingFlow.h"

#include "posting/PostingMessages.h"

#include "support/AtomicFile.h"
#include "support/HttpClient.h"
#include "support/RequestProfile.h"
#include "support/Text.h"

#include <QDebug>

namespace {

// Runs on the background thread and builds its own client for each request, so it shares nothing
// with the flow. It adds the configured CA, and a positive stall limit replaces the request kind's
// own inactivity limit.
PostingFlow::Exchange postForm(const PostingFlow::Config& config, RequestKind kind, const QString& url,
                               const QByteArray& body, const std::stop_token& stop)
{
    HttpOptions options = requestOptions(kind);
    options.caFile = config.caFile;
    if (config.stallTimeoutMs > 0)
        setInactivityLimit(options, config.stallTimeoutMs);
    PostingFlow::Exchange exchange;
    HttpClient client(options);
    // Declared after the client, so it is destroyed first: cancel()'s stop can reach post() while
    // it waits, and can never reach a client that is gone.
    const std::stop_callback onStop(stop, [&client] { client.requestStop(); });
    exchange.result = client.post(url, body, BoardPost::kFormContentType.toByteArray(), &exchange.reply);
    return exchange;
}

// What the user sees of a failed exchange: the server's reason phrase, or the transport's error text,
// with the whole cause below it when it says more.
Error transferError(const HttpResult& result)
{
    // When the exchange completed, the reason phrase replaces the transport text, or "HTTP 503"
    // does for a 503 sent without one. A cause equal to the message is dropped so the box does not
    // show it twice.
    QString message = result.error;
    if (result.completed)
        message = result.reason.isEmpty() ? QStringLiteral("HTTP %1").arg(result.status) : result.reason;
    const QString cause = result.detail();
    return Error{message, cause == message ? QString() : cause};
}

// Where the entries and the PC report are kept after a post; empty when both were kept.
QList<Error> keepFiles(const PostingFlow::Config& config, const BoardPost::Content& content)
{
    QList<Error> failures;
    // The PC file is tried even when the settings save fails, and each failure becomes one entry
    // of the list.
    if (const Status saved = PostingSettings::save(config.settingsFile, config.lockFile, content.entries); !saved)
        failures << saved.error();
    // A blank report writes nothing, so an earlier PC file stays as it was. Otherwise the report
    // is stored as UTF-8 with a byte-order mark and CR LF line ends.
    if (!isBlank(content.environmentText)) {
        const QByteArray bytes = "\xEF\xBB\xBF" + toCrLf(content.environmentText).toUtf8();
        if (const Status written = writeFileAtomically(config.pcFile, bytes); !written)
            failures << withMessage(PostingMessages::kPcFileFailed, written.error());
    }
    return failures;
}

} // namespace

PostingFlow::PostingFlow(Config config, PostingPrompts& prompts, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_prompts(prompts)
{
}

void PostingFlow::setBusy(bool busy)
{
    m_busy = busy;
    emit busyChanged(busy);
}

void PostingFlow::postOnly(const Form& form)
{
    send(form, false);
}

void PostingFlow::postAndRank(const Form& form)
{
    send(form, true);
}

void PostingFlow::cancel()
{
    // Between requests the chain waits on this thread's questions, so there is nothing to stop and
    // no flag is set.
    if (!m_request.isRunning())
        return;
    // Set before the stop, so that the reply handler, which still runs for the stopped request,
    // ends the chain without a message.
    m_cancelled = true;
    m_request.requestStop();
    // The password must not wait on the disk for the request to wind down.
    BoardPost::removePostFiles(m_config.postFile, m_config.headFile);
}

void PostingFlow::end(Outcome outcome)
{
    // Only a chain that stays open needs its status cleared here; every closing path has cleared
    // it already.
    if (outcome == Outcome::StayOpen)
        emit statusChanged({});
    // Cleared before finished() is emitted, so a handler of finished() sees the flow idle and may
    // start another chain.
    setBusy(false);
    emit finished(outcome);
}

void PostingFlow::startRequest(RequestKind kind, const QString& url, const QByteArray& body, void (PostingFlow::*next)(const Exchange&))
{
    // Cleared at every start, so a cancel of an earlier request does not end this one. The worker
    // copies the config, URL and body, and the reply goes to the member function given as next.
    m_cancelled = false;
    m_request.start(
        this, [config = m_config, kind, url, body](std::stop_token stop) { return postForm(config, kind, url, body, stop); },
        [this, next](const Exchange& exchange) { (this->*next)(exchange); });
}

void PostingFlow::send(const Form& form, bool withRanking)
{
    // A press while a chain runs is dropped. The form is copied, so the later steps do not depend
    // on the window's fields.
    if (m_busy)
        return;
    setBusy(true);
    m_form = form;
    m_withRanking = withRanking;
    postToBoard();
}

void PostingFlow::postToBoard()
{
    const BoardPost::Content& content = m_form.content;
    if (const std::optional<QString> failed = content.entries.validate()) {
        m_prompts.warning(*failed);
        end(Outcome::StayOpen);
        return;
    }
    if (!m_prompts.ask(PostingMessages::kAskPost, false)) {
        end(Outcome::StayOpen);
        return;
    }
    emit statusChanged(PostingMessages::kStatusPosting);

    const QByteArray body = BoardPost::requestBody(content);
    // "post.txt" holds the password: it goes whatever way the post ends, before any message shows.
    if (const Status written = BoardPost::writePostFile(m_config.postFile, body); !written) {
        BoardPost::removePostFiles(m_config.postFile, m_config.headFile);
        m_prompts.error(PostingMessages::kCaptionTransfer, written.error());
        emit statusChanged({});
        end(Outcome::StayOpen);
        return;
    }
    const QString url = m_config.boardHost + BoardPost::kBoardDirectory.toString() + BoardPost::kPostScript.toString();
    startRequest(RequestKind::BoardPost, url, body, &PostingFlow::onBoardReply);
}

void PostingFlow::onBoardReply(const Exchange& exchange)
{
    BoardPost::removePostFiles(m_config.postFile, m_config.headFile);
    if (m_cancelled) {
        end(Outcome::StayOpen);
        return;
    }
    if (!exchange.result.succeeded()) {
        m_prompts.error(PostingMessages::kCaptionTransfer, transferError(exchange.result));
        emit statusChanged({});
        end(Outcome::StayOpen);
        return;
    }

    const BoardPost::Verdict verdict = BoardPost::judgeReply(exchange.result.status, exchange.reply);
    if (verdict.notice == BoardPost::NoticeKind::Information)
        m_prompts.information(PostingMessages::kCaptionQuestion, verdict.text);
    else if (verdict.notice == BoardPost::NoticeKind::Warning)
        m_prompts.warning(verdict.text);
    emit statusChanged({});
    // Only a reply judged a success keeps the entries. Its notice, if any, has already been shown
    // whatever the verdict.
    if (!verdict.success) {
        end(Outcome::StayOpen);
        return;
    }
    keepEntries();
}

// The post stands on the board whatever happens to the local files; a failure to keep them is reported
// but does not turn the post into a failure. The settings file's lock may be held by another process, so
// the writes wait in the background like the requests.
void PostingFlow::keepEntries()
{
    // The worker ignores its stop token, so cancel() during these writes cannot cut them short.
    m_request.start(
        this, [config = m_config, content = m_form.content](std::stop_token) { return keepFiles(config, content); },
        [this](const QList<Error>& failures) {
            for (const Error& failure : failures)
                m_prompts.error(PostingMessages::kCaptionError, failure);
            // Without ranking, the board offer comes now. With ranking, it waits for an accepted
            // ranking reply, and a no to the ranking question closes without it.
            if (m_withRanking) {
                if (m_prompts.ask(PostingMessages::kAskRanking, false)) {
                    // The chain goes on in onRankingReply, which calls end() itself.
                    registerRanking();
                    return;
                }
            } else {
                askOpenBoard();
                emit statusChanged({});
            }
            end(Outcome::Close);
        });
}

void PostingFlow::registerRanking()
{
    emit statusChanged(PostingMessages::kStatusRanking);
    const QByteArray body = BoardPost::rankingBody(m_form.content, m_config.productVersion);
    startRequest(RequestKind::RankingPost, m_config.listHost + BoardPost::kRankingPath.toString(), body,
                 &PostingFlow::onRankingReply);
}

void PostingFlow::onRankingReply(const Exchange& exchange)
{
    emit statusChanged({});
    // Every branch closes the window, since the board post stands whatever happens to the ranking.
    if (m_cancelled) {
        qInfo() << "ranking registration stopped by the user";
    } else if (!exchange.result.succeeded()) {
        m_prompts.error(PostingMessages::kCaptionTransfer, transferError(exchange.result));
    } else if (BoardPost::rankingAccepted(exchange.reply)) {
        m_prompts.information(PostingMessages::kCaptionQuestion, PostingMessages::kRankingDone);
        askOpenBoard();
    } else {
        qWarning().noquote() << "ranking refused the entry:" << QString::fromUtf8(exchange.reply.left(200));
        m_prompts.error(PostingMessages::kCaptionError, Error{PostingMessages::kRankingFailed, {}});
    }
    end(Outcome::Close);
}

void PostingFlow::askOpenBoard()
{
    // Yes is the default answer here, unlike the other questions.
    if (!m_prompts.ask(PostingMessages::kAskOpenBoard, true))
        return;
    // The directory follows the line kind picked in this opening, which may be none.
    m_prompts.openUrl(m_config.boardHost + BoardPost::boardDirectoryFor(m_form.pickedLineKind) +
                      BoardPost::kBoardPage.toString());
}
