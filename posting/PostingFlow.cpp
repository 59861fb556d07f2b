#include "posting/PostingFlow.h"

#include "posting/PostingMessages.h"

#include "support/AtomicFile.h"
#include "support/BlockingCall.h"
#include "support/HttpClient.h"
#include "support/Text.h"

#include <algorithm>

namespace {

struct Exchange
{
    HttpResult result;
    QByteArray reply;
};

Exchange postForm(const PostingFlow::Config& config, const QString& url, const QByteArray& body)
{
    HttpOptions options;
    options.family = IpFamily::V4;
    options.caFile = config.caFile;
    options.stallTimeoutMs = config.stallTimeoutMs;
    // The TLS handshake counts as connecting: a host that accepts and then stays silent is given up
    // no later than one that stops sending.
    options.connectTimeoutMs = std::min(options.connectTimeoutMs, config.stallTimeoutMs);
    options.acceptCompressed = true;
    options.userAgent = "Mozilla/4.0";
    return callKeepingEventsAlive([&] {
        Exchange exchange;
        HttpClient client(options);
        exchange.result = client.post(url, body, BoardPost::kFormContentType.toByteArray(), &exchange.reply);
        return exchange;
    });
}

// What the user sees of a failed exchange: the server's reason phrase, or the transport's error text.
QString transferErrorText(const HttpResult& result)
{
    if (result.completed)
        return result.reason.isEmpty() ? QStringLiteral("HTTP %1").arg(result.status) : result.reason;
    return result.error;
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

PostingFlow::Outcome PostingFlow::postOnly(const Form& form)
{
    return send(form, false);
}

PostingFlow::Outcome PostingFlow::postAndRank(const Form& form)
{
    return send(form, true);
}

PostingFlow::Outcome PostingFlow::send(const Form& form, bool withRanking)
{
    if (m_busy)
        return Outcome::StayOpen;
    setBusy(true);
    const bool posted = postToBoard(form);
    if (posted && withRanking) {
        if (m_prompts.ask(PostingMessages::kAskRanking, false))
            registerRanking(form);
    } else {
        if (posted)
            askOpenBoard(form);
        emit statusChanged({});
    }
    setBusy(false);
    return posted ? Outcome::Close : Outcome::StayOpen;
}

bool PostingFlow::postToBoard(const Form& form)
{
    const BoardPost::Content& content = form.content;
    if (const std::optional<QString> failed = content.entries.validate()) {
        m_prompts.warning(*failed);
        return false;
    }
    if (!m_prompts.ask(PostingMessages::kAskPost, false))
        return false;
    emit statusChanged(PostingMessages::kStatusPosting);

    const QByteArray body = BoardPost::requestBody(content);
    // "post.txt" holds the password: it goes whatever way the post ends, before any message shows.
    if (const Status written = BoardPost::writePostFile(m_config.postFile, body); !written) {
        BoardPost::removePostFiles(m_config.postFile, m_config.headFile);
        m_prompts.error(PostingMessages::kCaptionTransfer, written.error().text());
        emit statusChanged({});
        return false;
    }
    const QString url = m_config.boardHost + BoardPost::kBoardDirectory.toString() + BoardPost::kPostScript.toString();
    const Exchange exchange = postForm(m_config, url, body);
    BoardPost::removePostFiles(m_config.postFile, m_config.headFile);
    if (!exchange.result.succeeded()) {
        m_prompts.error(PostingMessages::kCaptionTransfer, transferErrorText(exchange.result));
        emit statusChanged({});
        return false;
    }

    const BoardPost::Verdict verdict = BoardPost::judgeReply(exchange.result.status, exchange.reply);
    if (verdict.notice == BoardPost::NoticeKind::Information)
        m_prompts.information(PostingMessages::kCaptionQuestion, verdict.text);
    else if (verdict.notice == BoardPost::NoticeKind::Warning)
        m_prompts.warning(verdict.text);
    emit statusChanged({});
    if (!verdict.success)
        return false;

    // The post stands on the board whatever happens to the local files; a failure to keep them is
    // reported but does not turn the post into a failure.
    if (const Status saved = PostingSettings::save(m_config.settingsFile, m_config.lockFile, content.entries); !saved)
        m_prompts.error(PostingMessages::kCaptionError, saved.error().text());
    if (!isBlank(content.environmentText)) {
        const QByteArray bytes = "\xEF\xBB\xBF" + toCrLf(content.environmentText).toUtf8();
        if (const Status written = writeFileAtomically(m_config.pcFile, bytes); !written)
            m_prompts.error(PostingMessages::kCaptionError,
                            withMessage(PostingMessages::kPcFileFailed, written.error()).text());
    }
    return true;
}

void PostingFlow::registerRanking(const Form& form)
{
    emit statusChanged(PostingMessages::kStatusRanking);
    const QByteArray body = BoardPost::rankingBody(form.content, m_config.productVersion);
    const Exchange exchange = postForm(m_config, m_config.listHost + BoardPost::kRankingPath.toString(), body);
    emit statusChanged({});
    if (!exchange.result.succeeded()) {
        m_prompts.error(PostingMessages::kCaptionTransfer, transferErrorText(exchange.result));
        return;
    }
    if (BoardPost::rankingAccepted(exchange.reply)) {
        m_prompts.information(PostingMessages::kCaptionQuestion, PostingMessages::kRankingDone);
        askOpenBoard(form);
    } else {
        m_prompts.error(PostingMessages::kCaptionError, PostingMessages::kRankingFailed);
    }
}

void PostingFlow::askOpenBoard(const Form& form)
{
    if (!m_prompts.ask(PostingMessages::kAskOpenBoard, true))
        return;
    m_prompts.openUrl(m_config.boardHost + BoardPost::boardDirectoryFor(form.pickedLineKind) + BoardPost::kBoardPage.toString());
}
