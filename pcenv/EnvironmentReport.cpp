#include "pcenv/EnvironmentReport.h"

#include "support/Text.h"

namespace {

const QString kOsLabel = QStringLiteral("OS ：");
const QString kCpuLabel = QStringLiteral("CPU ：");
const QString kMemoryLabel = QStringLiteral("メモリ容量 ：");
const QString kLanBoardLabel = QStringLiteral("LANボード ：");

// A value with line breaks stands on several lines.
void appendLine(QStringList& lines, const QString& text)
{
    const QStringList parts = splitLines(text);
    if (parts.isEmpty())
        lines.append(QString());
    else
        lines.append(parts);
}

} // namespace

QStringList buildEnvironmentTemplate(const EnvironmentValues& values)
{
    QStringList lines;
    appendLine(lines, kOsLabel + values.os);
    appendLine(lines, kCpuLabel + values.cpu);
    appendLine(lines, kMemoryLabel + values.memory);
    lines.append(QStringLiteral("ルータ ："));
    lines.append(QStringLiteral("セキュリティーソフト ："));
    if (values.osCode >= 1 && values.osCode <= 19) {
        lines.append(mtuLine(values.tuning));
        lines.append(rwinLine(values.tuning));
        lines.append(afdReceiveLine(values.tuning));
        lines.append(afdSendLine(values.tuning));
    } else {
        // Current systems leave both for the user to type.
        lines.append(QStringLiteral("MTU値 ："));
        lines.append(QStringLiteral("RWIN値 ："));
    }
    appendLine(lines, kLanBoardLabel + values.ethernet);
    lines.append(QStringLiteral("ネットワーク接続方法 ：有線・無線(Wi-Fi)"));
    lines.append(QStringLiteral("マシン形式 ：デスクトップ・ノート"));
    return lines;
}

void refreshEnvironmentReport(QStringList& lines, const EnvironmentValues& values)
{
    // The adapters of the last report go; the current ones are written once below the LAN board line.
    lines.removeIf([](const QString& line) { return line.contains(kContinuationMarker); });
    for (QString& line : lines) {
        if (line.contains(u"LANボード"))
            line = kLanBoardLabel;
    }

    // Plain substring tests, each on the text the previous one left: a router line that names a model
    // with "OS" in it becomes the OS line, as users of earlier versions have seen it do.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Writing a multi-line value into a line keeps its first line there and puts the others
        // directly below it; the later tests see only the first line, and the others are not walked.
        QString line = lines.at(i);
        QStringList below;
        const auto set = [&](const QString& text) {
            QStringList parts = splitLines(text);
            line = parts.isEmpty() ? QString() : parts.takeFirst();
            below = parts + below;
        };
        if (line.contains(u"OS"))
            set(kOsLabel + values.os);
        if (line.contains(u"CPU"))
            set(kCpuLabel + values.cpu);
        if (line.contains(u"メモリ容量"))
            set(kMemoryLabel + values.memory);
        if (line.contains(u"LANボード"))
            set(kLanBoardLabel + values.ethernet);
        if (values.currentSystem) {
            if (line.contains(u"MTU"))
                set(mtuLine(values.tuning));
            if (line.contains(u"RWIN"))
                set(rwinLine(values.tuning));
            if (line.contains(u"AFD(DefaultReceiveWindow)"))
                set(afdReceiveLine(values.tuning));
            if (line.contains(u"AFD(DefaultSendWindow)"))
                set(afdSendLine(values.tuning));
        }
        lines[i] = line;
        for (qsizetype p = 0; p < below.size(); ++p)
            lines.insert(i + 1 + p, below.at(p));
        i += below.size();
    }
}

void removeAdslLines(QStringList& lines, std::optional<int> lineKindPosition)
{
    if (lineKindPosition && *lineKindPosition >= 2 && *lineKindPosition <= 11)
        return;
    lines.removeIf([](const QString& line) {
        return line.contains(u"線路長（ADSLのみ）") || line.contains(u"損失") || line.contains(u"リンク速度");
    });
}

QStringList fillEnvironmentReport(const EnvironmentValues& values,
                                  const std::optional<QStringList>& savedLines,
                                  std::optional<int> lineKindPosition)
{
    if (!savedLines)
        return buildEnvironmentTemplate(values);
    if (isBlank(savedLines->join(QLatin1Char('\n'))))
        return *savedLines + buildEnvironmentTemplate(values);
    QStringList lines = *savedLines;
    refreshEnvironmentReport(lines, values);
    removeAdslLines(lines, lineKindPosition);
    return lines;
}
