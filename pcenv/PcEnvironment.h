#pragma once

#include "pcenv/EnvironmentReport.h"
#include "pcenv/PcFacts.h"
#include "support/Result.h"

#include <QString>
#include <QStringList>

#include <optional>

class IniFile;

// "CPUINFO" of section "COMMON" in the settings file, 0 when absent.
int cpuInfoSetting(const IniFile& settings);

// The values of the report's machine lines. `cpuInfo` is "CPUINFO" of section "COMMON": anything but 0
// leaves the CPU value empty. The CPU value needs the name and both counts; without any of them the
// line is the label alone.
EnvironmentValues environmentValues(const PcFacts& facts, int cpuInfo);

// The lines of a saved report ("PC.DAT": UTF-8, byte-order mark optional); nullopt when the file does
// not exist; an error when it exists but cannot be read.
Result<std::optional<QStringList>> loadSavedReport(const QString& path);

// The report exactly as the posting window fills it now: facts from `source`, the template or the
// refreshed saved report at `pcDatPath`. `lineKindPosition`: the line kind box's chosen position,
// none on an ordinary opening. Fails only when an existing saved report cannot be read.
Result<QStringList> environmentReport(const PcFactsSource& source, int cpuInfo, const QString& pcDatPath,
                                      std::optional<int> lineKindPosition = std::nullopt);

// "CPUINFO" of the settings file at `settingsFile`: 0 when the file or the key is missing, an error when
// the file exists but cannot be read.
Result<int> readCpuInfoSetting(const QString& settingsFile);
