#include "measure/RunValidation.h"

#include "support/Text.h"

namespace {
const QString kHttp = QStringLiteral("http://");
const QString kHttps = QStringLiteral("https://");

// Schemes are case-insensitive: "HTTP://" is an http URL.
bool isHttpUrl(const QString& text)
{
    return text.startsWith(kHttp, Qt::CaseInsensitive) || text.startsWith(kHttps, Qt::CaseInsensitive);
}

// "scheme://…" with a scheme of letters, digits, "+", "-" and "." after a leading letter.
bool hasScheme(const QString& text)
{
    const qsizetype colon = text.indexOf(QStringLiteral("://"));
    if (colon <= 0 || !text.at(0).isLetter() || text.at(0).unicode() > 0x7f)
        return false;
    for (qsizetype i = 1; i < colon; ++i) {
        const QChar c = text.at(i);
        const bool allowed = (c.unicode() < 0x80 && c.isLetterOrNumber()) || c == QLatin1Char('+') ||
                             c == QLatin1Char('-') || c == QLatin1Char('.');
        if (!allowed)
            return false;
    }
    return true;
}
} // namespace

bool namesFixedTarget(const QString& urlBoxText)
{
    // Any URL, also one of a scheme that cannot be measured, is typed in rather than a target's name.
    return !hasScheme(trimControl(urlBoxText));
}

QString urlPath(const QString& url)
{
    QString rest = url;
    if (const qsizetype cut = rest.indexOf(QLatin1Char('#')); cut >= 0)
        rest.truncate(cut);
    if (const qsizetype cut = rest.indexOf(QLatin1Char('?')); cut >= 0)
        rest.truncate(cut);
    const qsizetype scheme = rest.indexOf(QStringLiteral("://"));
    if (scheme < 0)
        return rest;
    const qsizetype slash = rest.indexOf(QLatin1Char('/'), scheme + 3);
    return slash < 0 ? QString() : rest.mid(slash);
}

bool measurablePath(const QString& url)
{
    const auto isJpg = [](const QString& text) {
        return measurementExtension(text).compare(QStringLiteral(".jpg"), Qt::CaseInsensitive) == 0;
    };
    // The whole text must end in ".jpg" as it always had to, and so must the path: a query or fragment
    // that ends in ".jpg" does not make a script or another file a test file.
    return isJpg(url) && isJpg(urlPath(url));
}

QString measurementExtension(const QString& url)
{
    const qsizetype dot = url.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    const QString tail = url.mid(dot);
    if (tail.contains(QLatin1Char('\\')) || tail.contains(QLatin1Char(':')))
        return {};
    return tail;
}

IpFamily socketFamilyFor(const QString& url)
{
    return url.contains(QLatin1Char('[')) || url.contains(QLatin1Char(']')) ? IpFamily::V6 : IpFamily::V4;
}

RunCheck checkRun(const QString& urlBoxText, const QString& url,
                  const std::function<QStringList()>& fetchCheckNames)
{
    if (isBlank(url))
        return RunCheck::Empty;
    const QString boxText = trimControl(urlBoxText);
    if (namesFixedTarget(boxText)) {
        const QStringList names = fetchCheckNames ? fetchCheckNames() : QStringList();
        bool found = false;
        for (const QString& name : names)
            found = found || trimControl(name) == boxText;
        if (!found)
            return RunCheck::TargetChanged;
    }
    if (!isHttpUrl(trimControl(url)))
        return RunCheck::NotHttp;
    if (!measurablePath(trimControl(url)))
        return RunCheck::NotMeasurable;
    return RunCheck::Ok;
}

MeasureError errorFor(RunCheck check)
{
    switch (check) {
    case RunCheck::Empty:
        return MeasureError::EmptyUrl;
    case RunCheck::TargetChanged:
        return MeasureError::TargetChanged;
    case RunCheck::NotHttp:
        return MeasureError::NotHttp;
    case RunCheck::NotMeasurable:
    case RunCheck::Ok:
        break;
    }
    Q_ASSERT(check != RunCheck::Ok);
    return MeasureError::NotMeasurable;
}
