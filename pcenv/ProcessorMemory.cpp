/*
 * Counts processor relationships and formats processor and memory values for the report.
 * formatMegabytes and formatGigabytes share the rounding and comma grouping of formatUnits, and
 * memoryText joins the two.
 */
#include "pcenv/ProcessorMemory.h"

#include "support/Text.h"

#include <QLocale>

#include <bit>
#include <cmath>

namespace {

QString formatUnits(std::int64_t bytes, double unit, QStringView suffix)
{
    // nearbyint rounds ties to even in the default rounding mode.
    const double rounded = std::nearbyint(static_cast<double>(bytes) / unit + 0.5);
    // The locale is a fixed English one, built once, so the digits are always grouped with commas.
    static const QLocale grouping(QLocale::English, QLocale::UnitedStates);
    return grouping.toString(static_cast<qlonglong>(rounded)) + suffix.toString();
}

} // namespace

Result<ProcessorCounts> countProcessors(const std::vector<ProcessorRelation>& entries)
{
    ProcessorCounts counts;
    for (const ProcessorRelation& entry : entries) {
        switch (entry.relationship) {
        case 0:
            ++counts.cores;
            // Each core adds the number of bits set in its mask: a core with mask 0b0011 adds two
            // logical processors.
            counts.logical += std::popcount(entry.mask);
            break;
        case 1:
            ++counts.numaNodes;
            break;
        case 2:
            // Cache levels other than 1 to 3 are accepted but not counted.
            if (entry.cacheLevel == 1)
                ++counts.cachesL1;
            else if (entry.cacheLevel == 2)
                ++counts.cachesL2;
            else if (entry.cacheLevel == 3)
                ++counts.cachesL3;
            break;
        case 3:
            ++counts.packages;
            break;
        default:
            return Error{QStringLiteral("Error: Unsupported LOGICAL_PROCESSOR_RELATIONSHIP value."),
                         QStringLiteral("relationship %1").arg(entry.relationship)};
        }
    }
    return counts;
}

QString formatMegabytes(std::int64_t bytes)
{
    return formatUnits(bytes, 1048576.0, u" MB");
}

QString formatGigabytes(std::int64_t bytes)
{
    return formatUnits(bytes, 1073741824.0, u" GB");
}

QString memoryText(std::optional<std::int64_t> bytes)
{
    if (!bytes)
        return {};
    return QStringLiteral("%1 (%2)").arg(formatMegabytes(*bytes), formatGigabytes(*bytes));
}

QString processorText(const QString& name, int cores, int logical)
{
    return trimControl(name) + QStringLiteral(" ( コア数 : ") + QString::number(cores) +
           QStringLiteral(" コア ( 論理コア数 : ") + QString::number(logical) + QStringLiteral(" コア ) )");
}
