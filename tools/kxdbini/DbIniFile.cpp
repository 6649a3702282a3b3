/*
 * Reads and edits a DB.ini file line by line and runs the kxdbini commands on it. fromContent
 * splits the bytes into Line records, each holding its text and its own line end; findSection,
 * sectionEnd and findKey walk those records, and setValue changes or inserts a single line, so
 * content() returns every untouched byte as it was. The command functions take arguments from
 * parseArgs, load the file, turn command-line text into checked single-byte values, write them
 * with setValue and the transport helpers, and save only at the end. run picks the command from
 * the first word and turns any thrown Failure into a message and an exit code. list reads through
 * tk::IniFile instead.
 */
#include "DbIniFile.h"

#include "Transport.h"
#include "kxUtils.h"

#include <tk/IniFile.h>
#include <tk/System.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <optional>

#include <termios.h>
#include <unistd.h>

namespace kxdbini {

namespace {

// Strips only spaces and tabs at both ends. Lines never hold '\r' or '\n', because fromContent
// splits on them.
QByteArray trimmedBlanks(const QByteArray& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.mid(b, e - b);
}

// "[name]" header: the name, or nothing for any other line.
std::optional<QByteArray> headerName(const QByteArray& line)
{
    // Text after the closing ']' is ignored, and blanks inside the brackets are trimmed, so "[ DB1
    // ] ;x" gives "DB1". "[]" gives an empty name, which still counts as a header.
    const QByteArray t = trimmedBlanks(line);
    if (t.size() < 2 || t[0] != '[')
        return std::nullopt;
    const qsizetype close = t.indexOf(']');
    if (close < 0)
        return std::nullopt;
    return trimmedBlanks(t.mid(1, close - 1));
}

bool sameName(const QByteArray& a, const QByteArray& b)
{
    // Byte-wise, case-insensitive compare, so [db] finds [DB] and "HOST" finds "Host".
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// A line ends at "\r\n", at a lone '\r' or at a lone '\n'. For example, "a\r\nb\nc" gives
// {"a","\r\n"}, {"b","\n"} and {"c",""}. Empty content gives no lines, and a final line end adds
// no empty line after it.
DbIniFile DbIniFile::fromContent(const QByteArray& content)
{
    DbIniFile f;
    qsizetype start = 0;
    while (start < content.size()) {
        qsizetype end = start;
        while (end < content.size() && content[end] != '\r' && content[end] != '\n')
            ++end;
        Line line;
        line.text = content.mid(start, end - start);
        // The last line keeps an empty end when the file has no final line break, so content()
        // adds none.
        if (end < content.size()) {
            const bool crlf =
                content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n';
            line.end = content.mid(end, crlf ? 2 : 1);
            end += crlf ? 2 : 1;
        }
        f.m_lines.push_back(line);
        start = end;
    }
    return f;
}

// A missing file is not an error. It loads as empty, so add, shared and set can create the file.
// error is written only when the method returns false.
bool DbIniFile::load(const QString& path, QString& error)
{
    QFile file(path);
    if (!file.exists()) {
        m_lines.clear();
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    *this = fromContent(file.readAll());
    return true;
}

bool DbIniFile::save(const QString& path, QString& error) const
{
    // Written beside and renamed over, so a failure never leaves half a file.
    QSaveFile file(path);
    // Each step runs only if the one before it succeeded, so errorString describes the step that
    // failed. Without commit(), QSaveFile discards what it wrote.
    if (!file.open(QIODevice::WriteOnly) || file.write(content()) < 0 || !file.commit()) {
        error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

QByteArray DbIniFile::content() const
{
    QByteArray out;
    for (const Line& l : m_lines)
        out += l.text + l.end;
    return out;
}

// Added lines copy the first line end found in the file, so a file that uses '\n' stays '\n'. A
// new file, or one with a single unterminated line, gets "\r\n".
QByteArray DbIniFile::newLineEnd() const
{
    for (const Line& l : m_lines) {
        if (!l.end.isEmpty())
            return l.end;
    }
    return "\r\n";
}

// Returns the index of the first header with that name. A later duplicate section is never found.
int DbIniFile::findSection(const QByteArray& section) const
{
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const auto name = headerName(m_lines[i].text);
        if (name && sameName(*name, section))
            return int(i);
    }
    return -1;
}

// Returns the index of the next header, or the line count for the last section. It is one past the
// section's last line.
int DbIniFile::sectionEnd(int header) const
{
    size_t i = size_t(header) + 1;
    while (i < m_lines.size() && !headerName(m_lines[i].text))
        ++i;
    return int(i);
}

// Lines whose first non-blank character is ';' and lines without '=' are skipped. The key is the
// blank-trimmed text before the first '=', so "  host = x" matches "Host". The first match wins.
int DbIniFile::findKey(int header, const QByteArray& key) const
{
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const QByteArray& t = m_lines[size_t(i)].text;
        if (trimmedBlanks(t).startsWith(';'))
            continue;
        const qsizetype eq = t.indexOf('=');
        if (eq >= 0 && sameName(trimmedBlanks(t.left(eq)), key))
            return i;
    }
    return -1;
}

bool DbIniFile::hasSection(const QByteArray& section) const
{
    return findSection(section) >= 0;
}

// found separates "Key=" (found, empty value) from an absent key or section. Quotes around the
// value are kept; readNumber strips them.
QByteArray DbIniFile::rawValue(const QByteArray& section, const QByteArray& key, bool* found) const
{
    const int header = findSection(section);
    const int line = header < 0 ? -1 : findKey(header, key);
    if (found)
        *found = line >= 0;
    if (line < 0)
        return {};
    const QByteArray& t = m_lines[size_t(line)].text;
    return trimmedBlanks(t.mid(t.indexOf('=') + 1));
}

// The value is stored as given, with no quoting or checking. Callers pass it through iniValue
// first where needed.
void DbIniFile::setValue(const QByteArray& section, const QByteArray& key, const QByteArray& value)
{
    int header = findSection(section);
    if (header < 0) {
        // A new section goes at the end, after a line end for a last line
        // that has none.
        if (!m_lines.empty() && m_lines.back().end.isEmpty())
            m_lines.back().end = newLineEnd();
        m_lines.push_back({"[" + section + "]", newLineEnd()});
        m_lines.push_back({key + "=" + value, newLineEnd()});
        return;
    }
    const int line = findKey(header, key);
    if (line >= 0) {
        QByteArray& t = m_lines[size_t(line)].text;
        // Everything up to and including '=' is kept, so "Host = old" becomes "Host =new" and the
        // key's spelling stays as the file had it.
        t = t.left(t.indexOf('=') + 1) + value;
        return;
    }
    // After the section's last non-blank line, so blank separators stay
    // between sections.
    int at = sectionEnd(header);
    // For example, with [DB1], "Host=a", "" and [DB2], sectionEnd is 3. The blank line moves at
    // back to 2, so the new key follows "Host=a". The loop stops at header+1, so at-1 is never
    // above the header.
    while (at > header + 1 && trimmedBlanks(m_lines[size_t(at - 1)].text).isEmpty())
        --at;
    // A last line without an end would otherwise run into the inserted line.
    if (m_lines[size_t(at - 1)].end.isEmpty())
        m_lines[size_t(at - 1)].end = newLineEnd();
    m_lines.insert(m_lines.begin() + at, Line{key + "=" + value, newLineEnd()});
}

// ---------------------------------------------------------------------------
// Commands

namespace {

// As kxstatus: 1 for a usage error, 2 for data or a file that cannot be used.
constexpr int kExitUsage = 1;
// Code for a value or file that cannot be used. It is the default in Failure.
constexpr int kExitData = 2;

// Printed on standard error after every usage failure, and for --help or -h on standard output.
const char* const kUsage =
    "usage:\n"
    "  kxdbini scramble TEXT\n"
    "  kxdbini unscramble HEX\n"
    "  kxdbini add FILE --host HOST (--name DB | --postfix P) [--alias TEXT]\n"
    "                   (--login LOGIN --password PASSWORD | --shared)\n"
    "                   [--encrypt request|require] [--ca-file PATH|system]\n"
    "                   [--cert-host NAME]\n"
    "  kxdbini set FILE (NUMBER | --shared) [--encrypt request|require]\n"
    "                   [--ca-file PATH|system] [--cert-host NAME]\n"
    "  kxdbini shared FILE --login LOGIN --password PASSWORD\n"
    "  kxdbini default FILE NUMBER\n"
    "  kxdbini list FILE\n"
    "A PASSWORD of \"-\" is asked for on the terminal without echo, or read as one\n"
    "line from standard input when that is no terminal.\n"
    "set with an empty value leaves that key of the entry to section [DB].\n"
    "Exit codes: 0 success, 1 usage error, 2 a value or file that cannot be used.\n";

// Thrown by the command code and caught only in run. The message is printed, and code becomes the
// exit status. kExitUsage also makes run print kUsage.
struct Failure
{
    QString message;
    int code = kExitData;
};

// Command-line text to the single-byte code page of DB.ini, Windows-1252 as
// the console reads it.
QByteArray toSingleByte(const QString& text, const char* what)
{
    // The first code point of the returned text is shown in upper-case hex, padded to four digits,
    // so code point 0x3B1 prints as U+03B1.
    const QString outside = tk::firstOutsideWindows1252(text);
    if (!outside.isEmpty())
        throw Failure{QStringLiteral("%1 contains \"%2\" (U+%3), which the single-byte code page "
                                     "(Western, Windows-1252) cannot hold")
                          .arg(QLatin1String(what), outside,
                               QString::number(outside.toUcs4().value(0), 16)
                                   .toUpper()
                                   .rightJustified(4, u'0'))};
    return tk::toWindows1252(text);
}

// Single-byte text of DB.ini as the terminal shows it.
QByteArray shown(const QByteArray& bytes)
{
    // Decodes the file's single-byte text and re-encodes it in the local 8-bit encoding for
    // printing.
    return tk::fromWindows1252(bytes).toLocal8Bit();
}

// A value the console's reader gives back unchanged: no line ends, no NUL,
// within its length cut; blanks at the ends or enclosing quotes are kept by
// quoting the whole value.
QByteArray iniValue(const QByteArray& value, const char* what)
{
    // The check runs on the converted bytes. A '\r' or '\n' would split the line when the file is
    // read back by fromContent.
    if (value.contains('\r') || value.contains('\n') || value.contains('\0'))
        throw Failure{QStringLiteral("%1 must not contain a line break").arg(QLatin1String(what))};
    const bool edgeBlank = !value.isEmpty() && (value.front() == ' ' || value.front() == '\t' ||
                                                value.back() == ' ' || value.back() == '\t');
    const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                        value.back() == value.front();
    // For example, " x" is written as "\" x\"" and 'a' in single quotes is wrapped in double
    // quotes. An empty value stays empty and unquoted.
    QByteArray out = (edgeBlank || quoted) ? '"' + value + '"' : value;
    // The limit applies to the written form, so the added quotes count toward MaxValueLength.
    if (out.size() > tk::IniFile::MaxValueLength)
        throw Failure{QStringLiteral("%1 is longer than %2 characters")
                          .arg(QLatin1String(what))
                          .arg(tk::IniFile::MaxValueLength)};
    return out;
}

// options is keyed by the option name without "--". positional holds every word not taken as an
// option or its value.
struct Args
{
    QStringList positional;
    QHash<QString, QString> options;
    bool shared = false;
};

// "--shared" is accepted for any command, and the commands that do not allow it reject it
// themselves. Any other "--name" must be in valued and always takes the next word, even one
// starting with "--". Words such as "-" stay positional.
Args parseArgs(const QStringList& list, const QStringList& valued)
{
    Args a;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString& s = list[i];
        if (s == QLatin1String("--shared")) {
            a.shared = true;
        } else if (s.startsWith(QLatin1String("--"))) {
            const QString name = s.mid(2);
            if (!valued.contains(name))
                throw Failure{QStringLiteral("unknown option %1").arg(s), kExitUsage};
            if (i + 1 >= list.size())
                throw Failure{QStringLiteral("option %1 needs a value").arg(s), kExitUsage};
            if (a.options.contains(name))
                throw Failure{QStringLiteral("option %1 given twice").arg(s), kExitUsage};
            a.options.insert(name, list[++i]);
        } else {
            a.positional << s;
        }
    }
    return a;
}

// The terminal's settings while the password is typed without echo, put
// back when the prompt ends, also by Ctrl-C.
termios g_savedTerminal{};
// The value is read by the signal handler, so it is a volatile sig_atomic_t. -1 means no terminal
// is waiting to be restored.
volatile sig_atomic_t g_terminalFd = -1;

void restoreTerminal()
{
    // Resetting the descriptor makes a second call a no-op, as when a signal arrives after the
    // prompt has already restored the terminal.
    if (g_terminalFd >= 0)
        tcsetattr(g_terminalFd, TCSAFLUSH, &g_savedTerminal);
    g_terminalFd = -1;
}

// The default handler is put back and the signal raised again, so the process still ends by that
// signal, with the terminal's echo back on.
void restoreTerminalAndEnd(int signal)
{
    restoreTerminal();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Any value other than "-" is returned unchanged. With "-", one line is read from in, up to '\n'
// or end of input; a final '\r' is dropped and the bytes are decoded as local 8-bit.
QString readPassword(const QString& given, std::FILE* in, std::FILE* err)
{
    if (given != QLatin1String("-"))
        return given;
    const int fd = fileno(in);
    // If the saved settings cannot be read, in is treated as no terminal: no prompt is shown and
    // the echo is not changed.
    const bool terminal = isatty(fd) && tcgetattr(fd, &g_savedTerminal) == 0;
    if (terminal) {
        termios quiet = g_savedTerminal;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // The descriptor and handlers are set before echo is turned off, so a signal from then on
        // restores the saved settings.
        g_terminalFd = fd;
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            std::signal(s, restoreTerminalAndEnd);
        // TCSAFLUSH also discards input typed before the prompt.
        tcsetattr(fd, TCSAFLUSH, &quiet);
        // Asked only once the echo is off, so that nothing typed shows.
        std::fputs("Password: ", err);
        std::fflush(err);
    }
    QByteArray line;
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n')
        line.append(char(c));
    if (terminal) {
        restoreTerminal();
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            std::signal(s, SIG_DFL);
        // The Enter that was not echoed.
        std::fputc('\n', err);
        // Only a terminal with nothing typed before end of input (Ctrl-D) is refused. From a pipe,
        // an empty line or empty input gives an empty password.
        if (c == EOF && line.isEmpty())
            throw Failure{QStringLiteral("no PASSWORD typed"), kExitUsage};
    }
    // Drops the '\r' of a "\r\n" line from redirected input.
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromLocal8Bit(line);
}

// Decimal reading as the console reads Count and Default.
int readNumber(const DbIniFile& ini, const QByteArray& key)
{
    bool found = false;
    QByteArray v = ini.rawValue("DB", key, &found);
    // Matching outer quotes are stripped before conversion, so Count="3" reads as 3. A missing key
    // gives 0.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return found ? tk::IniFile::toInteger(v) : 0;
}

// Turns a load error into a Failure with the data exit code.
void loadOrFail(DbIniFile& ini, const QString& path)
{
    QString error;
    if (!ini.load(path, error))
        throw Failure{error};
}

// Turns a save error into a Failure with the data exit code. QSaveFile leaves the old file in
// place.
void saveOrFail(const DbIniFile& ini, const QString& path)
{
    QString error;
    if (!ini.save(path, error))
        throw Failure{error};
}

// The transport options of add, checked as the console will take them.
void addTransport(const Args& a, DbIniFile& ini, const QByteArray& section, int number,
                  std::FILE* err)
{
    TransportKeys keys;
    bool usage = false;
    const QString error = readTransportOptions(a.options, false, keys, usage, err);
    if (!error.isEmpty())
        throw Failure{error, usage ? kExitUsage : kExitData};
    // The keys are written into the edited file first, and then the whole content is checked for
    // the new entry. A refused entry throws before saveOrFail, so nothing is saved.
    writeTransport(ini, section, keys);
    if (const QString refusal = transportRefusal(ini.content(), number); !refusal.isEmpty())
        throw Failure{
            QStringLiteral("the console would refuse entry %1: %2").arg(number).arg(refusal)};
}

// Every check and edit happens in memory. Only the final saveOrFail touches the file, so any
// Failure along the way leaves it unchanged.
int cmdAdd(const Args& a, std::FILE* in, std::FILE* out, std::FILE* err)
{
    if (a.positional.size() != 1)
        throw Failure{QStringLiteral("add needs exactly one FILE"), kExitUsage};
    const QString path = a.positional[0];
    const bool own = a.options.contains(QStringLiteral("login")) ||
                     a.options.contains(QStringLiteral("password"));
    if (own == a.shared)
        throw Failure{QStringLiteral("add needs either --login and --password or --shared"),
                      kExitUsage};
    if (!a.options.contains(QStringLiteral("host")))
        throw Failure{QStringLiteral("add needs --host"), kExitUsage};
    // Exactly one of --name and --postfix is required.
    if (a.options.contains(QStringLiteral("name")) == a.options.contains(QStringLiteral("postfix")))
        throw Failure{QStringLiteral("add needs either --name or --postfix"), kExitUsage};

    const QByteArray host =
        iniValue(toSingleByte(a.options.value(QStringLiteral("host")), "HOST"), "HOST");
    // An empty HOST passes iniValue unquoted, so it is caught here.
    if (host.isEmpty())
        throw Failure{QStringLiteral("HOST must not be empty")};
    QByteArray login, pswd;
    if (own) {
        if (!a.options.contains(QStringLiteral("login")) ||
            !a.options.contains(QStringLiteral("password")))
            throw Failure{QStringLiteral("own credentials need both --login and --password"),
                          kExitUsage};
        const QByteArray plainLogin =
            toSingleByte(a.options.value(QStringLiteral("login")), "LOGIN");
        // An empty own login would make the console take the shared credentials.
        if (plainLogin.isEmpty())
            throw Failure{QStringLiteral("LOGIN must not be empty (use --shared for the shared "
                                         "credentials)")};
        // Both credentials are scrambled with kxCredentialKey before the file is loaded. A
        // password read from the terminal is therefore asked for even if the file later turns out
        // to be unusable.
        login = Scramble(plainLogin, kxCredentialKey);
        pswd = Scramble(
            toSingleByte(readPassword(a.options.value(QStringLiteral("password")), in, err),
                         "PASSWORD"),
            kxCredentialKey);
    }

    DbIniFile ini;
    loadOrFail(ini, path);
    bool countFound = false;
    const QByteArray countText = ini.rawValue("DB", "Count", &countFound);
    const int count = readNumber(ini, "Count");
    // For example, "Count=abc" or an empty "Count=" reads as 0 but is not the text "0", so add
    // stops rather than numbering from 1 over existing entries.
    if (countFound && count == 0 && countText != "0")
        throw Failure{QStringLiteral("Count in %1 is \"%2\", not a number; fix it first")
                          .arg(path, QString::fromLatin1(countText))};
    // A negative or missing Count starts at entry 1. Count=3 gives [DB4].
    const int n = std::max(count, 0) + 1;
    const QByteArray section = "DB" + QByteArray::number(n);
    // Writing into an existing [DBn] would mix the new keys with old ones, so add stops instead.
    if (ini.hasSection(section))
        throw Failure{QStringLiteral("%1 already has a section [%2] beyond Count=%3; fix the file "
                                     "first")
                          .arg(path, QString::fromLatin1(section))
                          .arg(count)};

    // The section is known to be absent, so setValue appends it at the end of the file. The keys
    // that follow go below it in the order Host, Name or DbPostfix, Alias, Login, Pswd.
    ini.setValue(section, "Host", host);
    if (a.options.contains(QStringLiteral("name"))) {
        const QByteArray name =
            iniValue(toSingleByte(a.options.value(QStringLiteral("name")), "DB"), "DB");
        if (name.isEmpty())
            throw Failure{QStringLiteral("DB must not be empty (use --postfix)")};
        ini.setValue(section, "Name", name);
    } else {
        ini.setValue(section, "DbPostfix",
                     iniValue(toSingleByte(a.options.value(QStringLiteral("postfix")), "P"), "P"));
    }
    if (a.options.contains(QStringLiteral("alias")))
        ini.setValue(
            section, "Alias",
            iniValue(toSingleByte(a.options.value(QStringLiteral("alias")), "ALIAS"), "ALIAS"));
    if (own) {
        ini.setValue(section, "Login", login);
        ini.setValue(section, "Pswd", pswd);
    }
    // Count is raised before addTransport, so the content it checks already holds the new entry
    // and its count. If the file has no [DB] section, setValue appends one after the new entry.
    ini.setValue("DB", "Count", QByteArray::number(n));
    addTransport(a, ini, section, n, err);
    saveOrFail(ini, path);
    std::fprintf(out, "added entry %d as [%s]\n", n, section.constData());
    return 0;
}

// Writes the scrambled login and password into [DB], changing existing keys in place or adding
// them after that section's last non-blank line.
int cmdShared(const Args& a, std::FILE* in, std::FILE* out, std::FILE* err)
{
    if (a.positional.size() != 1 || a.shared)
        throw Failure{QStringLiteral("shared needs exactly one FILE"), kExitUsage};
    if (!a.options.contains(QStringLiteral("login")) ||
        !a.options.contains(QStringLiteral("password")))
        throw Failure{QStringLiteral("shared needs --login and --password"), kExitUsage};
    const QByteArray login =
        Scramble(toSingleByte(a.options.value(QStringLiteral("login")), "LOGIN"), kxCredentialKey);
    const QByteArray pswd =
        Scramble(toSingleByte(readPassword(a.options.value(QStringLiteral("password")), in, err),
                              "PASSWORD"),
                 kxCredentialKey);
    DbIniFile ini;
    loadOrFail(ini, a.positional[0]);
    ini.setValue("DB", "Login", login);
    ini.setValue("DB", "Pswd", pswd);
    saveOrFail(ini, a.positional[0]);
    std::fputs("shared credentials set\n", out);
    return 0;
}

// parseArgs gets no valued options, so any "--name" is refused as unknown. Non-empty options are
// rejected here as well.
int cmdDefault(const Args& a, std::FILE* out)
{
    if (a.positional.size() != 2 || a.shared || !a.options.isEmpty())
        throw Failure{QStringLiteral("default needs FILE and NUMBER"), kExitUsage};
    bool ok = false;
    const int number = a.positional[1].toInt(&ok);
    DbIniFile ini;
    loadOrFail(ini, a.positional[0]);
    const int count = readNumber(ini, "Count");
    // The range comes from Count as read from the file. With Count=2, only 1 and 2 are accepted,
    // and a missing file gives Count 0, which refuses every number.
    if (!ok || number < 1 || number > count)
        throw Failure{QStringLiteral("NUMBER must be an entry number from 1 to %1, not \"%2\"")
                          .arg(count)
                          .arg(a.positional[1])};
    ini.setValue("DB", "Default", QByteArray::number(number));
    saveOrFail(ini, a.positional[0]);
    std::fprintf(out, "default entry set to %d\n", number);
    return 0;
}

// Sets the transport keys of one entry or the shared ones of section DB.
// Nothing is written when an entry the console took before would be refused.
int cmdSet(const Args& a, std::FILE* out, std::FILE* err)
{
    // With --shared, only FILE is expected; otherwise FILE and NUMBER.
    if (a.positional.size() != (a.shared ? 1 : 2))
        throw Failure{QStringLiteral("set needs FILE and either NUMBER or --shared"), kExitUsage};
    TransportKeys keys;
    bool usage = false;
    const QString error = readTransportOptions(a.options, true, keys, usage, err);
    if (!error.isEmpty())
        throw Failure{error, usage ? kExitUsage : kExitData};
    if (!keys.any())
        throw Failure{QStringLiteral("set needs --encrypt, --ca-file or --cert-host"), kExitUsage};
    DbIniFile ini;
    loadOrFail(ini, a.positional[0]);
    // Count is capped at 4096, which also limits how many entries the check loop below visits.
    const int count = std::min(readNumber(ini, "Count"), 4096);
    int number = 0;
    if (!a.shared) {
        bool ok = false;
        number = a.positional[1].toInt(&ok);
        if (!ok || number < 1 || number > count)
            throw Failure{QStringLiteral("NUMBER must be an entry number from 1 to %1, not \"%2\"")
                              .arg(count)
                              .arg(a.positional[1])};
    }
    // The unedited content is kept so that refusals already present can be told apart from ones
    // caused by this edit.
    const QByteArray before = ini.content();
    const QByteArray section = a.shared ? QByteArray("DB") : "DB" + QByteArray::number(number);
    writeTransport(ini, section, keys);
    // Shared keys in [DB] are checked against every entry from 1 to Count. An entry's own keys are
    // checked only for that entry.
    for (int n = a.shared ? 1 : number; n <= (a.shared ? count : number); ++n) {
        const QString refusal = transportRefusal(ini.content(), n);
        // A refusal is fatal only if it is new or its reason changed. An entry that was already
        // refused with the same reason does not block the edit.
        if (!refusal.isEmpty() && refusal != transportRefusal(before, n))
            throw Failure{
                QStringLiteral("the console would refuse entry %1: %2").arg(n).arg(refusal)};
    }
    saveOrFail(ini, a.positional[0]);
    std::fprintf(out, "%s set\n",
                 a.shared ? "shared keys" : ("entry " + QByteArray::number(number)).constData());
    return 0;
}

// Reads through tk::IniFile, as the console reads, rather than through DbIniFile. Unlike the
// editing commands, a missing file is an error here.
int cmdList(const Args& a, std::FILE* out)
{
    if (a.positional.size() != 1 || a.shared || !a.options.isEmpty())
        throw Failure{QStringLiteral("list needs exactly one FILE"), kExitUsage};
    const QString path = a.positional[0];
    if (!QFile::exists(path))
        throw Failure{QStringLiteral("%1 does not exist").arg(path)};
    const tk::IniFile ini(path);
    if (!ini.isOpen())
        throw Failure{QStringLiteral("cannot read %1").arg(path)};
    const int count = ini.ReadInteger("DB", "Count", 0);
    const int def = ini.ReadInteger("DB", "Default", 0);
    const QByteArray sharedLogin = Unscramble(ini.ReadString("DB", "Login", ""), kxCredentialKey);
    std::fprintf(out, "Count=%d Default=%d shared login=%s\n", count, def,
                 shown(sharedLogin).constData());
    for (int n = 1; n <= std::min(count, 4096); ++n) {
        const QByteArray s = "DB" + QByteArray::number(n);
        const QByteArray ownLogin = ini.ReadString(s, "Login", "");
        QByteArray name = ini.ReadString(s, "Name", "");
        // Without Name, the name is built from DbPostfix. For example, DbPostfix=test gives
        // "Maintenance_test", and no postfix gives "Maintenance".
        if (name.isEmpty()) {
            const QByteArray postfix = ini.ReadString(s, "DbPostfix", "");
            name = postfix.isEmpty() ? QByteArray("Maintenance") : "Maintenance_" + postfix;
        }
        const QByteArray host = ini.ReadString(s, "Host", "");
        QByteArray alias = ini.ReadString(s, "Alias", "");
        // Without Alias, it is shown as host and name, for example "srv - Maintenance_test".
        if (alias.isEmpty())
            alias = host + " - " + name;
        // An empty own Login means the entry uses the shared credentials from [DB].
        const QByteArray login =
            ownLogin.isEmpty() ? "(shared)" : Unscramble(ownLogin, kxCredentialKey);
        std::fprintf(out, "%d\t%s\thost=%s\tdatabase=%s\tlogin=%s%s\n", n, shown(alias).constData(),
                     shown(host).constData(), shown(name).constData(), shown(login).constData(),
                     transportListing(ini, s).constData());
    }
    return 0;
}

} // namespace

// argv[0] is skipped, and the arguments are decoded from the local 8-bit encoding. in, out and err
// are passed down instead of using the standard streams directly.
int run(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    try {
        if (args.isEmpty() || args[0] == QLatin1String("--help") ||
            args[0] == QLatin1String("-h")) {
            // No arguments is a usage error, so the usage goes to err with exit 1. --help or -h
            // prints it to out with exit 0.
            std::FILE* to = args.isEmpty() ? err : out;
            std::fputs(kUsage, to);
            // The location of DB.ini is added only when a QCoreApplication exists, because
            // applicationDirPath needs one.
            if (QCoreApplication::instance())
                std::fprintf(to,
                             "The console and its tools read the DB.ini beside their executable;\n"
                             "beside this one: %s\n",
                             QDir(QCoreApplication::applicationDirPath())
                                 .filePath(QStringLiteral("DB.ini"))
                                 .toLocal8Bit()
                                 .constData());
            return args.isEmpty() ? kExitUsage : 0;
        }
        const QString command = args.takeFirst();
        if (command == QLatin1String("scramble")) {
            if (args.size() != 1)
                throw Failure{QStringLiteral("scramble needs exactly one TEXT"), kExitUsage};
            const QByteArray hex = Scramble(toSingleByte(args[0], "TEXT"), kxCredentialKey);
            std::fprintf(out, "%s\n", hex.constData());
            return 0;
        }
        if (command == QLatin1String("unscramble")) {
            if (args.size() != 1)
                throw Failure{QStringLiteral("unscramble needs exactly one HEX"), kExitUsage};
            // Non-Latin-1 characters in HEX are not refused here. The warning below covers any
            // text that is not clean hex.
            const QByteArray hex = args[0].toLatin1();
            const QByteArray plain = shown(Unscramble(hex, kxCredentialKey));
            std::fwrite(plain.constData(), 1, size_t(plain.size()), out);
            std::fputc('\n', out);
            // For example, "ABC" (odd length) or "0G" (not a hex digit) gets the warning, but the
            // bytes are still printed and the exit code stays 0.
            bool clean = hex.size() % 2 == 0;
            for (char c : hex)
                clean = clean && std::isxdigit(static_cast<unsigned char>(c));
            if (!clean)
                std::fputs("kxdbini: warning: HEX is not an even number of hexadecimal digits; "
                           "the bytes are what the console would read\n",
                           err);
            return 0;
        }
        // add and shared accept every value option, set accepts only the three transport options,
        // and default and list accept none.
        const QStringList valued{
            QStringLiteral("host"),    QStringLiteral("name"),    QStringLiteral("postfix"),
            QStringLiteral("alias"),   QStringLiteral("login"),   QStringLiteral("password"),
            QStringLiteral("encrypt"), QStringLiteral("ca-file"), QStringLiteral("cert-host")};
        const QStringList transport{QStringLiteral("encrypt"), QStringLiteral("ca-file"),
                                    QStringLiteral("cert-host")};
        if (command == QLatin1String("add"))
            return cmdAdd(parseArgs(args, valued), in, out, err);
        if (command == QLatin1String("shared"))
            return cmdShared(parseArgs(args, valued), in, out, err);
        if (command == QLatin1String("default"))
            return cmdDefault(parseArgs(args, {}), out);
        if (command == QLatin1String("set"))
            return cmdSet(parseArgs(args, transport), out, err);
        if (command == QLatin1String("list"))
            return cmdList(parseArgs(args, {}), out);
        throw Failure{QStringLiteral("unknown command \"%1\"").arg(command), kExitUsage};
    } catch (const Failure& f) {
        std::fprintf(err, "kxdbini: %s\n", f.message.toLocal8Bit().constData());
        if (f.code == kExitUsage)
            std::fputs(kUsage, err);
        return f.code;
    }
}

} // namespace kxdbini
