/*
 * Builds the environment report: loads any saved PC.DAT, asks a PcFactsSource for facts, turns
 * them into EnvironmentValues and hands both to fillEnvironmentReport. The saved report is loaded
 * before the source is read, and CPUINFO decides both whether the processor is examined and
 * whether its line is filled.
 */
#include "pcenv/PcEnvironment.h"

#include "pcenv/ProcessorMemory.h"
#include "support/AtomicFile.h"
#include "support/IniFile.h"
#include "support/Text.h"

#include <QFileInfo>

int cpuInfoSetting(const IniFile& settings)
{
    return settings.readInteger(u"COMMON", u"CPUINFO", 0);
}

EnvironmentValues environmentValues(const PcFacts& facts, int cpuInfo)
{
    EnvironmentValues values;
    values.os = facts.os;
    // All three processor facts must be present; a nonzero CPUINFO leaves the value empty even
    // when they are.
    if (cpuInfo == 0 && facts.cpuName && facts.cores && facts.logicalProcessors)
        values.cpu = processorText(*facts.cpuName, *facts.cores, *facts.logicalProcessors);
    values.memory = memoryText(facts.memoryBytes);
    values.ethernet = removeFilterDriverNames(lanBoardText(facts.adapters));
    values.osCode = facts.osCode;
    values.currentSystem = facts.currentSystem;
    values.tuning = facts.tuning;
    return values;
}

Result<std::optional<QStringList>> loadSavedReport(const QString& path)
{
    // A missing file is success holding nullopt, which keeps it apart from a file that exists but
    // cannot be read.
    if (!QFileInfo::exists(path))
        return std::optional<QStringList>();
    Result<QByteArray> read = readWholeFile(path);
    if (!read)
        return withMessage(QStringLiteral("PC.DAT を読み込めませんでした。"), read.error());
    QByteArray bytes = std::move(read).value();
    // The UTF-8 byte-order mark is dropped so that the first line does not start with U+FEFF.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return std::optional<QStringList>(splitLines(QString::fromUtf8(bytes)));
}

Result<QStringList> environmentReport(const PcFactsSource& source, int cpuInfo, const QString& pcDatPath,
                                      std::optional<int> lineKindPosition)
{
    // The saved report first: a file that cannot be read is reported before the machine is examined.
    auto saved = loadSavedReport(pcDatPath);
    if (!saved)
        return saved.error();
    // Passing cpuInfo == 0 keeps the source from examining the processor when its value would stay
    // empty anyway.
    const EnvironmentValues values = environmentValues(source.read(cpuInfo == 0), cpuInfo);
    return fillEnvironmentReport(values, *saved, lineKindPosition);
}

Result<int> readCpuInfoSetting(const QString& settingsFile)
{
    IniFile settings(settingsFile);
    // A load failure is wrapped with the settings file's message; a loaded file without the key
    // gives 0 through cpuInfoSetting.
    if (const Status loaded = settings.load(); !loaded)
        return withMessage(QStringLiteral("Kestrin.ini を読み込めませんでした。"), loaded.error());
    return cpuInfoSetting(settings);
}
