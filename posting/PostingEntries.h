#pragma once

#include "support/Result.h"

#include <QString>

#include <optional>

// What the user describes in the posting window, and what section TOUKOU keeps of it.
struct PostingEntries
{
    QString name;
    int prefecture = -1;  // position in ReferenceLists::prefectures(), -1 for none
    QString lineKind;
    QString speedPlan;
    QString provider;
    QString lineSupplier;
    QString password;

    bool operator==(const PostingEntries&) const = default;

    // The chosen prefecture's name, empty when none is chosen.
    QString prefectureName() const;

    // The message of the first rule the entries break, in the order users know; nothing when they
    // are complete. The line supplier may be empty.
    std::optional<QString> validate() const;
};

// Section TOUKOU of the settings file.
namespace PostingSettings {

struct Loaded
{
    PostingEntries entries;
    int cpuInfo = 0;  // COMMON/CPUINFO, for the environment report
};

// A missing file or section gives empty entries. Fails only when an existing file cannot be read.
Result<Loaded> load(const QString& settingsFile);

// Rewrites the seven keys, keeping the rest of the file; the password is stored encrypted under the
// settings passphrase. `lockFile` (may be empty) guards the read-modify-write against other writers.
Status save(const QString& settingsFile, const QString& lockFile, const PostingEntries& entries);

} // namespace PostingSettings
