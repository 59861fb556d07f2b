/*
 * Keeps an INI file as a list of lines, each marked as a section header, an entry, or other text,
 * so that writing back changes only the touched entries. load and parse fill the list, toBytes and
 * save turn it back into text, and every lookup scans the list from the top. findSection and
 * findKey return the first match, so a later section or key of the same name is never read or
 * changed. Line indexes are positions in m_lines, and any insert or erase moves the lines after
 * it.
 */
#include "support/IniFile.h"

#include "support/AtomicFile.h"
#include "support/Text.h"

#include <QFile>

namespace {

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";


// Case is ignored for both section and key names, so "Main" finds "[MAIN]".
bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A value spanning lines would split the entry in two when read back.
QString singleLine(const QString& value)
{
    QString result = value;
    result.replace(u'\r', u' ');
    result.replace(u'\n', u' ');
    return result;
}

} // namespace

// The list is cleared first, so a missing file or a failed read leaves no lines from an earlier
// load.
Status IniFile::load()
{
    m_lines.clear();
    if (!QFile::exists(m_path))
        return {};
    const Result<QByteArray> bytes = readWholeFile(m_path);
    if (!bytes)
        return bytes.error();
    parse(*bytes);
    return {};
}

Status IniFile::save() const
{
    return writeFileAtomically(m_path, toBytes());
}

void IniFile::parse(const QByteArray& bytes)
{
    m_lines.clear();
    // Each UTF-8 mark is three bytes, so the loop removes them one at a time until the text starts
    // with something else.
    QByteArrayView view(bytes);
    // Editors that add their own mark to a file that has one leave several; they are all the
    // file's mark, never text, and one is written back.
    while (view.startsWith(kUtf8Bom))
        view = view.sliced(3);
    const QString text = QString::fromUtf8(view);

    // Lines before the first section header stay Other even when they contain "=", so they are
    // kept but never read as entries.
    bool inSection = false;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        Line line;
        line.text = text.mid(pos, end - pos);
        pos = end;
        // A CR, a CR LF pair or a LF each ends one line. A last line with no line end is still
        // read, and a final line end adds no empty line, so "a\r\nb\n" gives the two lines "a" and
        // "b".
        if (pos < text.size() && text[pos] == u'\r') {
            ++pos;
            if (pos < text.size() && text[pos] == u'\n')
                ++pos;
        } else if (pos < text.size()) {
            ++pos;
        }

        const QStringView trimmed = trimControl(QStringView(line.text));
        if (trimmed.size() >= 2 && trimmed.front() == u'[' && trimmed.back() == u']') {
            line.kind = Line::Kind::Section;
            line.name = trimControl(trimmed.mid(1, trimmed.size() - 2)).toString();
            inSection = true;
        } else if (inSection && !trimmed.startsWith(u';') && !trimmed.startsWith(u'#')) {
            // An "=" in the first position, or a name that trims to nothing, leaves the line
            // Other. Only the first "=" splits, so "K=a=b" gives the value "a=b".
            const qsizetype equals = trimmed.indexOf(u'=');
            if (equals > 0) {
                const QStringView name = trimControl(trimmed.first(equals));
                if (!name.isEmpty()) {
                    line.kind = Line::Kind::Entry;
                    line.name = name.toString();
                    line.value = trimControl(trimmed.sliced(equals + 1)).toString();
                }
            }
        }
        m_lines.push_back(std::move(line));
    }
}

QByteArray IniFile::toBytes() const
{
    QString text;
    for (const Line& line : m_lines) {
        text += line.text;
        // Every line, the last one too, is written with CR LF, so "a\nb" is read and written back
        // as "a\r\nb\r\n".
        text += u"\r\n";
    }
    return QByteArray(kUtf8Bom) + text.toUtf8();
}

int IniFile::findSection(QStringView section) const
{
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Line::Kind::Section && sameName(m_lines[i].name, section))
            return int(i);
    }
    return -1;
}

int IniFile::sectionEnd(int sectionLine) const
{
    // The next section header, or the end of the list for the last section, ends the range, and
    // that end index is returned.
    size_t i = size_t(sectionLine) + 1;
    while (i < m_lines.size() && m_lines[i].kind != Line::Kind::Section)
        ++i;
    return int(i);
}

int IniFile::findKey(QStringView section, QStringView key) const
{
    const int start = findSection(section);
    if (start < 0)
        return -1;
    const int end = sectionEnd(start);
    for (int i = start + 1; i < end; ++i) {
        if (m_lines[size_t(i)].kind == Line::Kind::Entry && sameName(m_lines[size_t(i)].name, key))
            return i;
    }
    return -1;
}

bool IniFile::hasSection(QStringView section) const
{
    return findSection(section) >= 0;
}

bool IniFile::hasKey(QStringView section, QStringView key) const
{
    return findKey(section, key) >= 0;
}

QStringList IniFile::sections() const
{
    QStringList result;
    for (const Line& line : m_lines) {
        // The first spelling of a name is kept, and later headers that differ only in case are
        // left out.
        if (line.kind == Line::Kind::Section && !result.contains(line.name, Qt::CaseInsensitive))
            result << line.name;
    }
    return result;
}

QStringList IniFile::keys(QStringView section) const
{
    QStringList result;
    const int start = findSection(section);
    if (start < 0)
        return result;
    const int end = sectionEnd(start);
    for (int i = start + 1; i < end; ++i) {
        const Line& line = m_lines[size_t(i)];
        if (line.kind == Line::Kind::Entry && !result.contains(line.name, Qt::CaseInsensitive))
            result << line.name;
    }
    return result;
}

QString IniFile::readString(QStringView section, QStringView key, const QString& defaultValue) const
{
    const int i = findKey(section, key);
    return i < 0 ? defaultValue : m_lines[size_t(i)].value;
}

int IniFile::readInteger(QStringView section, QStringView key, int defaultValue) const
{
    const int i = findKey(section, key);
    if (i < 0)
        return defaultValue;
    bool ok = false;
    // The value is already trimmed. Text that is not decimal, or a number out of the int range,
    // gives the default.
    const int value = QStringView(m_lines[size_t(i)].value).toInt(&ok, 10);
    return ok ? value : defaultValue;
}

void IniFile::writeString(QStringView section, QStringView key, const QString& value)
{
    Line entry;
    entry.kind = Line::Kind::Entry;
    // Line breaks become spaces before trimming, so "a\nb" is stored as "a b".
    entry.value = trimControl(singleLine(value));

    const int existing = findKey(section, key);
    if (existing >= 0) {
        Line& line = m_lines[size_t(existing)];
        line.value = entry.value;
        // The original spelling of the name is kept. Padding such as "Key = x" is rewritten as
        // "Key=y".
        line.text = line.name + u'=' + line.value;
        return;
    }

    entry.name = key.toString();
    entry.text = entry.name + u'=' + entry.value;

    const int start = findSection(section);
    if (start < 0) {
        // A blank line between sections, as the Windows program's files have.
        if (!m_lines.empty() && !trimControl(QStringView(m_lines.back().text)).isEmpty())
            m_lines.push_back(Line{});
        Line header;
        header.kind = Line::Kind::Section;
        header.name = section.toString();
        header.text = u'[' + header.name + u']';
        m_lines.push_back(std::move(header));
        m_lines.push_back(std::move(entry));
        return;
    }

    // After the section's last non-blank line, so the blank line before the next
    // section stays where it is.
    int insertAt = sectionEnd(start);
    while (insertAt > start + 1 && trimControl(QStringView(m_lines[size_t(insertAt - 1)].text)).isEmpty())
        --insertAt;
    m_lines.insert(m_lines.begin() + insertAt, std::move(entry));
}

void IniFile::writeInteger(QStringView section, QStringView key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::deleteKey(QStringView section, QStringView key)
{
    const int i = findKey(section, key);
    // Only the first matching entry is removed, so a duplicate key of the same name becomes the
    // one that is read next.
    if (i >= 0)
        m_lines.erase(m_lines.begin() + i);
}
