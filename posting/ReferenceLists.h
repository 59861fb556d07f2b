#pragma once

#include "measure/ListServerRequest.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

// The three suggestion lists that the list server maintains. The values index tables, not files.
enum class ReferenceListKind { LineKind, LineSupplier, Provider };

// Where one list is kept on disk: the copy of the last good reply, and the file a user or an
// installer may place beside it.
struct ReferenceListFiles
{
    QString listFile;
    QString defaultFile;
};

namespace ReferenceLists {

// A reply larger than this is not a list but a fault on the server side.
inline constexpr qsizetype kMaxListBytes = kListBodyBytes;

QStringView serverPath(ReferenceListKind kind);
QStringList builtIn(ReferenceListKind kind);

QStringList builtInLineKinds();
QStringList builtInLineSuppliers();
QStringList builtInProviders();

// The prefecture box; the settings file stores a position in it, so the order is part of that format.
QStringList prefectures();
// The speed plan box: fixed entries, half steps from 100K to 999.5M, then gigabit plans.
QStringList speedPlans();

// One entry per line (CR LF, LF or CR); a leading byte-order mark is skipped; lines that are blank
// are dropped, the others are kept untrimmed. Bytes that are not UTF-8 become U+FFFD.
QStringList parseEntries(const QByteArray& bytes);

// The entries to show without asking the network: the list file, else the default file, else the
// built-in list. A file that cannot be read counts as missing.
QStringList entriesFromFiles(ReferenceListKind kind, const ReferenceListFiles& files);

// The body of a successful (status 200) reply, or nothing.
using Fetch = std::function<std::optional<QByteArray>(QStringView serverPath)>;

// Fetches the list, keeps a good reply as the list file (replaced whole, never left half-written),
// forgets the list file after a failed fetch, and returns the entries the box should show.
QStringList refresh(ReferenceListKind kind, const ReferenceListFiles& files, const Fetch& fetch);

} // namespace ReferenceLists
