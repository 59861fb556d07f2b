#pragma once

#include "support/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// The program's INI text: UTF-8 with byte-order mark and CR LF when written; section and
// key names compared without regard to letter case. Lines the program does not touch
// (other sections, unknown keys, comments, blank lines) are kept in place and in order,
// so that the settings of one part of the program survive another part's rewrite.
//
// One IniFile is one access: load the whole file, read or change entries in memory,
// save the whole file back. A missing file reads as empty.
class IniFile
{
public:
    IniFile() = default;
    explicit IniFile(QString path) : m_path(std::move(path)) {}

    const QString& path() const { return m_path; }

    // Reads the file. A missing file is not an error and leaves the contents empty.
    [[nodiscard]] Status load();
    // Replaces the file atomically with toBytes().
    [[nodiscard]] Status save() const;

    // The text side of load/save, for contents that do not come from the file.
    void parse(const QByteArray& bytes);
    QByteArray toBytes() const;

    bool hasSection(QStringView section) const;
    bool hasKey(QStringView section, QStringView key) const;
    QStringList sections() const;
    QStringList keys(QStringView section) const;

    // Values come back trimmed, as the writer of the file may have padded "KEY = value".
    QString readString(QStringView section, QStringView key, const QString& defaultValue = {}) const;
    // Decimal, surrounding blanks allowed; anything else gives `defaultValue`.
    int readInteger(QStringView section, QStringView key, int defaultValue) const;

    // Changes the first entry of that name in place, or adds the key at the end of the
    // section (the section at the end of the file when there is none).
    void writeString(QStringView section, QStringView key, const QString& value);
    void writeInteger(QStringView section, QStringView key, int value);
    void deleteKey(QStringView section, QStringView key);

private:
    struct Line
    {
        enum class Kind
        {
            Other,
            Section,
            Entry
        };
        Kind kind = Kind::Other;
        QString text;  // the line as read (Other, Section) or as written (Entry)
        QString name;  // section or key name, trimmed
        QString value; // Entry: trimmed value
    };

    int findSection(QStringView section) const;
    int sectionEnd(int sectionLine) const;
    int findKey(QStringView section, QStringView key) const;

    QString m_path;
    std::vector<Line> m_lines;
};
