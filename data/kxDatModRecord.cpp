// The record of every status and excepted-user write, in the system journal.
#include "kxDatMod.h"

#include "kxUtils.h"

#include <tk/Journal.h>
#include <tk/db/Connection.h>

#include <QCoreApplication>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>

// Also sent as SYSLOG_IDENTIFIER of every record.
const char* const TDM::JournalIdentifier = "kx-appstatus";

namespace {

// "journalctl MESSAGE_ID=..." finds every change of the application status.
const char* const kMessageId = "9e66c0bf0bec4a99a08d4be4d9b129ad";

// Who writes: read once, before any worker thread of a program could ask.
struct Context
{
    QByteArray program;
    QByteArray user;
    QByteArray sudoUser; // who became root through sudo, as sudo tells
};

QByteArray loginName(uid_t uid)
{
    passwd entry{};
    passwd* found = nullptr;
    // If the lookup fails, finds no user or needs more than this buffer, the numeric uid is
    // written instead of a name.
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name)
        return QByteArray(found->pw_name);
    return QByteArray::number(uid);
}

const Context& context()
{
    // Built once, on the first call; PrepareRecords only forces that first call early.
    static const Context c = [] {
        Context made;
        // Without a QCoreApplication the short name the process was invoked under is used.
        made.program = QCoreApplication::instance() ? QCoreApplication::applicationName().toUtf8()
                                                    : QByteArray(program_invocation_short_name);
        made.user = loginName(getuid());
        // SUDO_USER is read only when running as root; otherwise sudoUser stays empty and no
        // KX_SUDO_USER field is written.
        if (getuid() == 0)
            made.sudoUser = qgetenv("SUDO_USER");
        return made;
    }();
    return c;
}

// Texts from the catalogue, the database and the driver on the one line an
// administrator reads: control characters shown as \xHH.
QString oneLineShown(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // C0 controls, DEL and C1 controls are escaped with two hex digits, so a newline becomes
        // \x0a and the message stays one line; characters from 0xA0 up are kept.
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u <= 0x9f))
            out += QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString firstLine(const QString& text)
{
    // The first line that is not blank, trimmed: "\n  Timeout expired\nmore" gives "Timeout
    // expired"; an empty or all-blank text gives "unknown error".
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (!t.isEmpty())
            return t;
    }
    return QStringLiteral("unknown error");
}

// "Demand", "Demand to terminate except user" (the button's caption without
// its colon, which asks for the login in the window).
QString statusName(std::uint8_t code)
{
    QString text = StatusDisplayText(code);
    // Code 21 shows "Demand to terminate except user:" and is recorded as "Demand to terminate
    // except user"; "no button (code N)" has no colon and is kept whole.
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text;
}

QString userName(const QString& login)
{
    return login.isEmpty() ? QStringLiteral("(none)") : login;
}

} // namespace

void TDM::PrepareRecords()
{
    context();
}

void TDM::recordWrite(WriteKind kind, std::uint8_t code, const QString& login,
                      const WriteResult& result)
{
    const Context& who = context();
    tk::journal::Record r;
    const auto add = [&r](const char* name, const QString& value) {
        r.push_back({QByteArray(name), value.toUtf8()});
    };
    // The entry's display text goes before the connection target when it is known.
    const QString target = Conn->target();
    QString where =
        m_entry.text.isEmpty() ? target : QStringLiteral("%1 (%2)").arg(m_entry.text, target);
    QString change;
    if (kind == WriteKind::Status) {
        // "?" marks a before value this connection never read or wrote.
        change = QStringLiteral("%1 \u2192 %2")
                     .arg(m_lastStatus ? statusName(*m_lastStatus) : QStringLiteral("?"),
                          statusName(code));
    } else {
        change =
            QStringLiteral("excepted user %1 \u2192 %2")
                .arg(m_lastUser ? userName(*m_lastUser) : QStringLiteral("?"), userName(login));
    }
    QString outcome;
    const char* resultField = "confirmed";
    // A committed write that changed 0 rows is "unchanged"; a rows count of -1 (unknown) still
    // counts as confirmed.
    if (!result.committed) {
        outcome = QStringLiteral("failed: %1").arg(firstLine(result.error));
        resultField = "failed";
    } else if (result.rows == 0) {
        outcome = QStringLiteral("changed nothing: no _Params row is valid now");
        resultField = "unchanged";
    } else {
        outcome = QStringLiteral("confirmed");
    }
    QString by = QString::fromUtf8(who.user);
    if (!who.sudoUser.isEmpty())
        by += QStringLiteral(" (through sudo from %1)").arg(QString::fromUtf8(who.sudoUser));

    // Only MESSAGE passes through oneLineShown; the KX_ fields carry the texts unescaped.
    add("MESSAGE",
        oneLineShown(QStringLiteral("%1: %2 by %3, %4").arg(where, change, by, outcome)));
    add("MESSAGE_ID", QLatin1String(kMessageId));
    // 5 and 4 are the syslog levels notice and warning: a failed or unchanged write is logged as a
    // warning.
    add("PRIORITY",
        result.committed && result.rows != 0 ? QStringLiteral("5") : QStringLiteral("4"));
    add("SYSLOG_IDENTIFIER", QLatin1String(JournalIdentifier));
    add("KX_PROGRAM", QString::fromUtf8(who.program));
    add("KX_USER", QString::fromUtf8(who.user));
    if (!who.sudoUser.isEmpty())
        add("KX_SUDO_USER", QString::fromUtf8(who.sudoUser));
    // An entry number of 0 means no entry is known and leaves the field out.
    if (m_entry.number > 0)
        add("KX_ENTRY", QString::number(m_entry.number));
    if (!m_entry.text.isEmpty())
        add("KX_ENTRY_TEXT", m_entry.text);
    add("KX_HOST", Conn->HostName());
    add("KX_DATABASE", Conn->Database());
    add("KX_WRITE",
        kind == WriteKind::Status ? QStringLiteral("status") : QStringLiteral("excepted_user"));
    // Each kind of write also records the other value as it was last seen, so a record shows both
    // the status and the excepted user.
    if (kind == WriteKind::Status) {
        if (m_lastStatus) {
            add("KX_OLD_STATUS", QString::number(*m_lastStatus));
            add("KX_OLD_STATUS_TEXT", StatusDisplayText(*m_lastStatus));
        }
        add("KX_NEW_STATUS", QString::number(code));
        add("KX_NEW_STATUS_TEXT", StatusDisplayText(code));
        if (m_lastUser)
            add("KX_EXCEPTED_USER", *m_lastUser);
    } else {
        if (m_lastStatus) {
            add("KX_STATUS", QString::number(*m_lastStatus));
            add("KX_STATUS_TEXT", StatusDisplayText(*m_lastStatus));
        }
        if (m_lastUser)
            add("KX_OLD_EXCEPTED_USER", *m_lastUser);
        add("KX_EXCEPTED_USER", login);
    }
    add("KX_RESULT", QLatin1String(resultField));
    // KX_ROWS is omitted when the count of changed rows is unknown.
    if (result.committed && result.rows >= 0)
        add("KX_ROWS", QString::number(result.rows));
    if (!result.committed)
        add("KX_ERROR", firstLine(result.error));
    tk::journal::send(std::move(r));
}
