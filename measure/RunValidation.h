#pragma once

#include "measure/MeasureMessages.h"
#include "support/HttpClient.h"

#include <QString>
#include <QStringList>

#include <functional>

// The checks a run makes before it asks the server anything.
enum class RunCheck {
    Ok,
    Empty,             // nothing to measure
    TargetChanged,     // a fixed target's name is no longer in the server's list
    NotHttp,           // neither http:// nor https://
    NotMeasurable,     // the file is not a .jpg
};

// The message kind of a refused check; Ok has none.
MeasureError errorFor(RunCheck check);

// True when the URL box text names a fixed target rather than a URL.
bool namesFixedTarget(const QString& urlBoxText);
// Text from the last "." to the end, unless a "\" or ":" follows that "."; otherwise empty.
QString measurementExtension(const QString& url);
// The path of a URL: from the first "/" after the authority up to a query or fragment.
QString urlPath(const QString& url);
// Both the URL text and its path end in ".jpg" (any case). Also checked for every redirect target.
bool measurablePath(const QString& url);
// Bracketed IPv6 literals go over IPv6, everything else over IPv4.
IpFamily socketFamilyFor(const QString& url);

// Runs the checks in order. fetchCheckNames fetches the fixed targets' names again; it is called only when
// the URL box names a fixed target.
[[nodiscard]] RunCheck checkRun(const QString& urlBoxText, const QString& url,
                                const std::function<QStringList()>& fetchCheckNames);
