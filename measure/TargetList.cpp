/*
 * Supplies the fixed targets, which are names with test-file URLs, and the user's own URL list.
 * fetch asks the list server and falls back to a built-in set under the test-file host when the
 * request or its parsing fails. resolveIn turns URL box text into a URL through such a set, and
 * checkCopyContains asks whether a name is still in the copy kept for checks. The personal URLs
 * are read from and written back to one text file, and each change saves the whole list.
 */
#include "measure/TargetList.h"

#include "measure/ListServerRequest.h"
#include "support/Text.h"
#include "support/TextFileCodec.h"

#include <QDebug>
#include <QFileInfo>
#include <QStringDecoder>

#include <array>

namespace {

struct BuiltIn
{
    QStringView name;
    QStringView path;
};

// The names are padded to eleven characters; the last path really has two "n".
constexpr std::array<BuiltIn, 5> kBuiltIn{{
    {u"Suite  28MB", u"/ksts/nnn28.jpg"},
    {u"Suite  50MB", u"/ksts/nnn50.jpg"},
    {u"Suite 100MB", u"/ksts/nnn100.jpg"},
    {u"Suite 150MB", u"/ksts/nnn150.jpg"},
    {u"Suite 300MB", u"/ksts/nn300.jpg"},
}};


}  // namespace

TargetList::TargetList(QString urlFile, QString testFileHost)
    : m_urlFile(std::move(urlFile)), m_testFileHost(std::move(testFileHost))
{
    // Trailing slashes go so that the host joined with a path starting with "/" never yields "//".
    while (m_testFileHost.endsWith(QLatin1Char('/')))
        m_testFileHost.chop(1);
}

FixedTargets TargetList::builtInTargets(const QString& testFileHost)
{
    QString base = testFileHost;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    FixedTargets targets;
    targets.builtIn = true;
    for (const BuiltIn& entry : kBuiltIn) {
        targets.names << entry.name.toString();
        targets.urls << base + entry.path.toString();
    }
    return targets;
}

std::optional<FixedTargets> TargetList::parseServerList(const QByteArray& body)
{
    // Line breaks of a wrapped encoding are not part of the data.
    QByteArray compact = body;
    // Spaces, tabs and line breaks are dropped before strict decoding, so any other stray
    // character makes the whole body unusable.
    compact.removeIf([](char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; });
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*decoded);
    // Invalid UTF-8 rejects the whole list.
    if (utf8.hasError())
        return std::nullopt;

    FixedTargets targets;
    bool anyNonBlank = false;
    for (const QString& line : splitLines(text)) {
        if (isBlank(line))
            continue;
        anyNonBlank = true;
        const QStringList fields = line.split(QLatin1Char(','));
        // A line without a comma is skipped yet still counts as non-blank, so a body of only such
        // lines gives an empty list rather than nullopt. Fields after the second are ignored.
        if (fields.size() < 2)
            continue;
        targets.names << trimControl(fields.at(0));
        targets.urls << trimControl(fields.at(1));
    }
    if (!anyNonBlank)
        return std::nullopt;
    return targets;
}

FixedTargets TargetList::fetch(const ListServerRequest& request, const QString& testFileHost)
{
    const std::optional<QByteArray> body =
        request.get(ListServerRequest::kTargetListPath, RequestKind::TargetList);
    if (body) {
        if (std::optional<FixedTargets> targets = parseServerList(*body))
            return *targets;
    }
    // A failed request or an unparsable body ends in the built-in set.
    return builtInTargets(testFileHost);
}

bool TargetList::checkCopyContains(const QString& urlBoxText) const
{
    const QString wanted = trimControl(urlBoxText);
    for (const QString& name : m_check.names) {
        if (trimControl(name) == wanted)
            return true;
    }
    return false;
}

QString TargetList::resolveIn(const FixedTargets& targets, const QString& urlBoxText)
{
    const QString text = trimControl(urlBoxText);
    // The trimmed text must equal a name exactly. For example, "Suite  28MB" with the built-in set
    // gives the test-file host followed by "/ksts/nnn28.jpg".
    const qsizetype index = targets.names.indexOf(text);
    if (index >= 0 && index < targets.urls.size()) {
        const QString url = trimControl(targets.urls.at(index));
        if (!url.isEmpty())
            return url;
    }
    // Text that names no target, or whose URL is empty, comes back trimmed as the URL itself.
    return text;
}

Status TargetList::loadPersonalUrls()
{
    // A missing file is no error and leaves the list as it was; a failed read also leaves it and
    // returns the error.
    if (!QFileInfo::exists(m_urlFile))
        return {};
    const Result<QString> text = TextFileCodec::loadTextFile(m_urlFile);
    if (!text)
        return text.error();
    m_personal = splitLines(*text);
    return {};
}

std::optional<QStringList> TargetList::personalUrlMenu() const
{
    // The file is read again on each call. A read error is only logged and, like a missing file,
    // gives no menu.
    if (!QFileInfo::exists(m_urlFile))
        return std::nullopt;
    const Result<QString> text = TextFileCodec::loadTextFile(m_urlFile);
    if (!text) {
        qWarning().noquote() << text.error().text();
        return std::nullopt;
    }
    return splitLines(*text);
}

QString TargetList::personalUrlCommandText(const QString& caption)
{
    QString text = caption;
    // Every "&" goes, a doubled one as well.
    text.remove(QLatin1Char('&'));
    return text;
}

Status TargetList::savePersonalUrls() const
{
    QString text;
    // Each URL is followed by CRLF, so a non-empty file ends in a line break.
    for (const QString& url : m_personal)
        text += url + QStringLiteral("\r\n");
    return TextFileCodec::saveTextFile(m_urlFile, text, TextFileCodec::kUtf8Bom, u"\r\n");
}

TargetList::PersonalUrlResult TargetList::registerPersonalUrl(const QString& urlBoxText)
{
    const QString wanted = trimControl(urlBoxText);
    if (wanted.isEmpty())
        return {Outcome::Empty, kMessageEmpty.toString(), {}};
    // Refusals come in this order: blank text, a name in the menu's fixed targets, then a URL
    // already listed once both sides are trimmed. The new entry keeps the text as typed.
    if (m_menu.names.contains(wanted))
        return {Outcome::FixedTarget, kMessageFixedTarget.toString(), {}};
    for (const QString& url : m_personal) {
        if (trimControl(url) == wanted)
            return {Outcome::AlreadyThere, kMessageAlreadyRegistered.toString(), {}};
    }
    m_personal << urlBoxText;
    PersonalUrlResult result;
    // A failed save leaves the new URL in the in-memory list.
    if (Status saved = savePersonalUrls(); !saved) {
        result.outcome = Outcome::SaveFailed;
        result.error = saved.error();
    }
    return result;
}

TargetList::PersonalUrlResult TargetList::deletePersonalUrl(const QString& urlBoxText)
{
    const QString wanted = trimControl(urlBoxText);
    if (wanted.isEmpty())
        return {Outcome::Empty, kMessageEmpty.toString(), {}};
    // Only the first match goes. The file is saved even when nothing matched, so an unknown URL
    // gets no outcome of its own.
    for (qsizetype i = 0; i < m_personal.size(); ++i) {
        if (trimControl(m_personal.at(i)) == wanted) {
            m_personal.removeAt(i);
            break;
        }
    }
    PersonalUrlResult result;
    if (Status saved = savePersonalUrls(); !saved) {
        result.outcome = Outcome::SaveFailed;
        result.error = saved.error();
    }
    return result;
}
