#include "measure/RunValidation.h"

#include "support/Text.h"

namespace {
const QString kHttp = QStringLiteral("http://");
const QString kHttps = QStringLiteral("https://");

bool isHttpUrl(const QString& text)
{
    return text.startsWith(kHttp, Qt::CaseSensitive) || text.startsWith(kHttps, Qt::CaseSensitive);
}
} // namespace

bool namesFixedTarget(const QString& urlBoxText)
{
    return !isHttpUrl(trimControl(urlBoxText));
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
    if (measurementExtension(url).compare(QStringLiteral(".jpg"), Qt::CaseInsensitive) != 0)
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
