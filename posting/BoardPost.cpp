/*
 * Builds what a board post and a ranking entry send, and reads what comes back. A caller puts
 * programLine() into Content.programLine; message() turns a Content into the board text, and
 * requestBody() reduces that text to the Shift-JIS repertoire and percent-encodes it into the
 * form. judgeReply() and rankingAccepted() decode each reply as Shift-JIS before matching it.
 * writePostFile() and removePostFiles() handle the file that holds a sent body.
 */
#include "posting/BoardPost.h"

#include "posting/FormValueEncode.h"
#include "posting/PostingMessages.h"

#include "support/AtomicFile.h"
#include "support/Text.h"
#include "support/TextFileCodec.h"

#include <QFile>

QString BoardPost::programLine(const QString& executableBaseName, const QString& portableSuffix, const QString& version)
{
    QString name = executableBaseName;
    name.replace(QStringLiteral("toukou"), QStringLiteral(" "), Qt::CaseInsensitive);
    name.remove(QStringLiteral("(マルチセッション)"), Qt::CaseInsensitive);
    return name + QStringLiteral(" 64bit") + portableSuffix + QStringLiteral(" Ver") + version;
}

QString BoardPost::message(const Content& content)
{
    const QString crlf = QStringLiteral("\r\n");
    const PostingEntries& entries = content.entries;
    QString text;
    text += content.programLine + crlf;
    // The rule lines have fixed lengths: 51 slashes above the entries, and 52 dashes and 52
    // slashes around the result.
    text += QString(51, u'/') + crlf;
    text += QStringLiteral("　回線の種類： ") + entries.lineKind + crlf;
    text += QStringLiteral("　速度のプラン： ") + entries.speedPlan + crlf;
    text += QStringLiteral("　回線業者： ") + entries.lineSupplier + crlf;
    text += QStringLiteral("　プロバイダ： ") + entries.provider + crlf;
    text += QStringLiteral("　県名： ") + entries.prefectureName() + crlf;
    text += QString(52, u'-') + crlf;
    text += content.result.text();
    text += QStringLiteral("　") + content.result.saveType + crlf;
    text += QString(52, u'/') + crlf;
    text += crlf;
    // An environment block that is blank adds nothing, not even its empty separator line.
    // Otherwise each non-blank line gets its own CR LF and one empty line follows the block.
    if (!isBlank(content.environmentText)) {
        for (const QString& line : splitLines(content.environmentText)) {
            if (!isBlank(line))
                text += line + crlf;
        }
        text += crlf;
    }
    // The comment is converted to CR LF line ends and gets no terminator of its own, so the text
    // ends where the comment ends.
    text += toCrLf(content.comment);
    return text;
}

QByteArray BoardPost::requestBody(const Content& content)
{
    QByteArray body = "mode=regist&name=";
    // Free-text values escape "&" so that they cannot split the form. The fixed subject uses plain
    // formValueEncode.
    body += formValueEncodeWithAmpersand(content.entries.name);
    body += "&email=&sub=";
    body += formValueEncode(u"測定結果");
    body += "&comment=";
    // Every character Shift-JIS cannot hold becomes a single "?" before the text is encoded.
    body += formValueEncodeWithAmpersand(toShiftJisRepertoire(message(content)));
    body += "&pwd=";
    body += formValueEncodeWithAmpersand(content.entries.password);
    body += "&color=000000&";
    return body;
}

BoardPost::Verdict BoardPost::judgeReply(long status, const QByteArray& body)
{
    // A status other than 200 fails at once, without reading the body.
    if (status != 200)
        return {false, NoticeKind::Warning, QStringLiteral("測定結果の投稿に失敗しました。")};
    const QString text = TextFileCodec::decode(body, TextFileCodec::kShiftJis);
    struct Row
    {
        const char16_t* found;
        const char16_t* shown;
        bool success;
    };
    static constexpr Row rows[] = {
        {u"投稿は正常に処理されました", u"測定結果の投稿投稿は正常に処理されました。", true},
        {u"重複投稿のため処理を中断しました", u"重複投稿のため処理を中断しました。", false},
        {u"不正なアクセスです", u"不正なアクセスです。", false},
        {u"連続投稿はもうしばらく時間をおいて下さい", u"連続投稿はもうしばらく時間をおいて下さい。", false},
        {u"不正な返信要求です", u"不正な返信要求です。", false},
        {u"投稿量が大きすぎます", u"投稿量が大きすぎます。", false},
        {u"アクセスを許可されていません", u"アクセスを許可されていません。", false},
        {u"ERROR !", u"投稿時にエラーが発生しました。", false},
    };
    // The rows are tried in order and the first text found wins. The generic "ERROR !" comes last
    // so that a more specific text takes precedence.
    for (const Row& row : rows) {
        if (text.contains(QStringView(row.found)))
            return {row.success, row.success ? NoticeKind::Information : NoticeKind::Warning,
                    QString::fromUtf16(row.shown)};
    }
    // A 200 reply that contains none of the known texts counts as a success and shows no notice.
    return {true, NoticeKind::None, {}};
}

QByteArray BoardPost::rankingBody(const Content& content, const QString& productVersion)
{
    const PostingEntries& entries = content.entries;
    const ResultSummary& result = content.result;
    QByteArray body;
    // Name and password escape "&". The version, domain, file size and speeds are appended as raw
    // UTF-8, without percent-encoding.
    body += "NAME=" + formValueEncodeWithAmpersand(entries.name);
    body += "&PASS=" + formValueEncodeWithAmpersand(entries.password);
    body += "&SDATE=" + formValueEncode(result.date);
    body += "&KENMEI=" + formValueEncode(entries.prefectureName());
    body += "&PGVER=" + productVersion.toUtf8();
    body += "&PLATFORM=64bit";
    body += "&KAISENSYU=" + formValueEncode(entries.lineKind);
    body += "&DOMAIN=" + result.domain.toUtf8();
    body += "&SPDPRAN=" + formValueEncode(entries.speedPlan);
    body += "&PROB=" + formValueEncode(entries.provider);
    body += "&KAISENGYO=" + formValueEncode(entries.lineSupplier);
    body += "&FILESIZE=" + result.fileSize.toUtf8();
    body += "&KBPS=" + result.kbps.toUtf8();
    body += "&KBPSMEI=Kbps";
    body += "&MBPS=" + result.mbps.toUtf8();
    body += "&MBPSMEI=Mbps";
    return body;
}

bool BoardPost::rankingAccepted(const QByteArray& body)
{
    // Control characters around the text are trimmed first, so "OK\r\n" is accepted.
    return trimControl(TextFileCodec::decode(body, TextFileCodec::kShiftJis)) == u"OK";
}

QString BoardPost::boardDirectoryFor(std::optional<int> /*lineKindPosition*/)
{
    // The FTTH, ADSL, CATV and other boards were once separate and share one directory today; the choice
    // stays with this function so that they can part again without touching the callers.
    return kBoardDirectory.toString();
}

Status BoardPost::writePostFile(const QString& path, const QByteArray& body)
{
    // A file left from an earlier run may carry wider permissions, which a rename would keep; a new
    // file is the owner's only.
    QFile::remove(path);
    // The body is written with a CR LF appended. A write failure is returned with the post-file
    // message added in front of the cause.
    if (const Status written = writeFileAtomically(path, body + "\r\n"); !written)
        return withMessage(PostingMessages::kPostFileFailed, written.error());
    return {};
}

void BoardPost::removePostFiles(const QString& postFile, const QString& headFile)
{
    // The return values are ignored, so a file that does not exist causes no error.
    QFile::remove(postFile);
    QFile::remove(headFile);
}
