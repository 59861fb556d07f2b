// History lines from a damaged or hand-edited file: reading one must never read outside it,
// and a line that reads as a record must be written back as the same record.
#include "history/MeasurementRecord.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    (void)MeasurementRecord::pieces(line);
    const auto record = MeasurementRecord::parse(line);
    if (!record)
        return 0;

    const auto again = MeasurementRecord::parse(record->toLine());
    if (!again || again->toLine() != record->toLine() || again->verified != record->verified)
        std::abort();
    // A stored field can never hold the separator: otherwise a line gains fields.
    for (const QString* field : {&record->dateText, &record->domain, &record->size, &record->kbps,
                                 &record->mbps, &record->receiveMode}) {
        if (field->contains(QLatin1Char(',')))
            std::abort();
    }
    return 0;
}
