/*
 * Parses INI text into an ordered list of sections, each an ordered list of key/value pairs, and
 * answers lookups from it. The constructor gets the bytes through readRegularFile and keeps its
 * failure reason, while fromBytes skips the file. Both call parse once. After that, ReadString and
 * ReadInteger only scan the stored sections and entries in file order, so the first match wins.
 */
#include "tk/IniFile.h"

#include "tk/System.h"

#include <limits>

namespace tk {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArray trimBlanks(const QByteArray& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

bool sameName(const QByteArray& a, const QByteArray& b)
{
    // Both sides are widened from Latin-1, so bytes above 0x7F such as é and É also match each
    // other, not only ASCII letters.
    return QString::fromLatin1(a).compare(QString::fromLatin1(b), Qt::CaseInsensitive) == 0;
}

} // namespace

IniFile::IniFile(const QString& path)
{
    // The system's own reason, so that an unreadable file is told from a
    // missing one; a FIFO, folder or device is no catalogue file.
    const FileContent file = readRegularFile(path);
    // On failure m_open stays false and no section exists, so every read returns its default.
    if (!file.ok) {
        m_notFound = file.notFound;
        m_readError = file.error;
        return;
    }
    const QByteArray& content = file.bytes;
    m_open = true;
    parse(content);
}

IniFile IniFile::fromBytes(const QByteArray& content)
{
    IniFile ini;
    ini.m_open = true;
    ini.parse(content);
    return ini;
}

void IniFile::parse(const QByteArray& content)
{
    Section* current = nullptr;
    qsizetype pos = 0;
    const qsizetype n = content.size();
    while (pos < n) {
        qsizetype end = pos;
        // A line ends at the first CR or LF, and the checks below consume one CR and then one LF,
        // so CRLF counts as one break. LF followed by CR yields an empty line, which is skipped.
        while (end < n && content[end] != '\r' && content[end] != '\n')
            ++end;
        const QByteArray line = trimBlanks(content.mid(pos, end - pos));
        pos = end;
        if (pos < n && content[pos] == '\r')
            ++pos;
        if (pos < n && content[pos] == '\n')
            ++pos;

        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            // A header without a closing bracket takes the rest of the line as its name, and text
            // after the bracket is ignored; "[ Main ] x" gives "Main".
            const QByteArray name = trimBlanks(close < 0 ? line.mid(1) : line.mid(1, close - 1));
            current = nullptr;
            bool repeated = false;
            for (const auto& s : m_sections)
                repeated = repeated || sameName(s.name, name);
            // Keys of a repeated section never win over the first one's: drop them.
            if (!repeated) {
                m_sections.push_back({name, {}});
                current = &m_sections.back();
            }
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        // Lines before the first header, and all lines of a repeated section, have no current
        // section and are dropped.
        if (!current || eq < 0)
            continue;
        current->entries.push_back({trimBlanks(line.left(eq)), trimBlanks(line.mid(eq + 1))});
    }
}

QByteArray IniFile::ReadString(const QByteArray& section, const QByteArray& key,
                               const QByteArray& def) const
{
    for (const auto& s : m_sections) {
        if (!sameName(s.name, section))
            continue;
        for (const auto& e : s.entries) {
            if (!sameName(e.key, key))
                continue;
            QByteArray v = e.value;
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.mid(1, v.size() - 2);
            return v.left(MaxValueLength);
        }
        // A key missing from the matching section gives def at once; duplicate keys inside it are
        // stored, but only the first is ever reached.
        return def;
    }
    return def;
}

int IniFile::toInteger(const QByteArray& text)
{
    if (text.isEmpty())
        return 0;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        ++i;
    }
    if (i >= text.size())
        return 0;
    long long value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
        // Allowing one past INT_MAX lets "-2147483648" reach the sign step, while stopping here
        // keeps a long run of digits from overflowing long long.
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1)
            return 0;
    }
    if (negative)
        value = -value;
    // Catches the positive case: "2147483648" passes the loop but fails here and gives 0.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(value);
}

int IniFile::ReadInteger(const QByteArray& section, const QByteArray& key, int def) const
{
    // A seven-byte sentinel starting with a NUL byte tells an absent key from one present with any
    // value; an empty present value becomes 0 in toInteger.
    const QByteArray absent("\0absent", 7);
    const QByteArray v = ReadString(section, key, absent);
    if (v == absent)
        return def;
    return toInteger(v);
}

} // namespace tk
