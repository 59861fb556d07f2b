#pragma once

#include "support/Result.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// One entry of the platform's logical-processor relationship table.
struct ProcessorRelation
{
    std::uint64_t mask = 0;         // bit n: logical processor n belongs to the entry
    std::uint32_t relationship = 0; // 0 core, 1 NUMA node, 2 cache, 3 package
    std::uint8_t cacheLevel = 0;    // relationship 2 only
};

struct ProcessorCounts
{
    int logical = 0;
    int numaNodes = 0;
    int cores = 0;
    int cachesL1 = 0;
    int cachesL2 = 0;
    int cachesL3 = 0;
    int packages = 0;
};

// Counts a relationship table; an unknown relationship value fails the whole count.
Result<ProcessorCounts> countProcessors(const std::vector<ProcessorRelation>& entries);

// "#,##0 MB" / "#,##0 GB" of a byte count, after adding half a unit and rounding ties to even (so
// exactly 8 GiB gives 8,192 MB and 8 GB, exactly 1 GiB gives 1,024 MB and 2 GB). Digits are grouped
// with commas, as the readers of posted reports expect whatever the poster's locale.
QString formatMegabytes(std::int64_t bytes);
QString formatGigabytes(std::int64_t bytes);
// "<MB> (<GB>)"; empty when the installed memory is unknown.
QString memoryText(std::optional<std::int64_t> bytes);

// "<trimmed name> ( コア数 : <cores> コア ( 論理コア数 : <logical> コア ) )".
QString processorText(const QString& name, int cores, int logical);
