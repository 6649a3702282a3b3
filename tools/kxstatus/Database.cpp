// The catalogue entry kxstatus works on, and the data module's reads.
#include "Database.h"

#include "Output.h"
#include "kxUtils.h"

#include <tk/Application.h>
#include <tk/System.h>
#include <tk/db/Query.h>

#include <QDateTime>
#include <QDir>

#include <chrono>
#include <thread>

namespace kxstatus {

Database::Database(const EntrySpec& entry) : m_spec(entry), m_dm(std::make_unique<TDM>(nullptr))
{
    m_dm->SetErrorSink([this](const QString& text) { report(text); });
    m_chooser.appendItem(entry.text, std::make_shared<const TDbInfo>(entry.info));
    m_chooser.setSelectedIndex(0);
}

Database::~Database() = default;

int Database::entryNumber() const
{
    const TDbInfo* e = m_chooser.entryAt(m_chooser.selectedIndex());
    return e ? e->Number : 0;
}

QString Database::entryText() const
{
    return m_chooser.textAt(m_chooser.selectedIndex());
}

QString Database::describe() const
{
    const TDbInfo* e = m_chooser.entryAt(m_chooser.selectedIndex());
    return e ? kxstatus::describe({*e, entryText()}) : QString();
}

void Database::connect()
{
    const QString error = tryConnect();
    if (!error.isEmpty())
        throw Failure{QStringLiteral("cannot connect to %1: %2").arg(describe(), error),
                      ExitDatabase};
}

QString Database::tryConnect()
{
    for (int attempt = 1;; ++attempt) {
        QString error;
        try {
            // The parameter text holds the password: it goes nowhere but here.
            m_dm->ConnectTo(m_dm->GetConnectionParams(m_chooser));
            return QString();
        } catch (const std::exception& e) {
            error = tk::exceptionText(e);
        }
        // The driver manager's lookup of the driver can fail while other
        // workers connect at the same moment (seen once: "Can't open lib
        // 'FreeTDS'" on two workers at once, the driver installed). Tried
        // again, a real absence fails alike.
        if (attempt < 3 && error.contains(QLatin1String("[Driver Manager]Can't open lib"))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50 * attempt));
            continue;
        }
        // "Cannot connect to HOST / DB." leads the driver's lines: a sentence
        // goes on after a blank, the driver's records after "; ".
        QString text;
        for (const QString& line : error.split(QLatin1Char('\n'))) {
            const QString part = oneLine(line);
            if (part.isEmpty())
                continue;
            if (!text.isEmpty())
                text += text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char(':'))
                            ? QStringLiteral(" ")
                            : QStringLiteral("; ");
            text += part;
        }
        return text.isEmpty() ? QStringLiteral("the connection failed") : text;
    }
}

void Database::report(const QString& text)
{
    m_failed = true;
    if (m_collecting)
        m_collected << oneLine(text);
    else
        printError(text);
}

StatusState Database::readStatus()
{
    StatusState s;
    s.validRows = m_dm->CountValidParams(0, 1);
    s.code = m_dm->GetAppStatus();
    s.userRows = m_dm->CountValidParams(0, 3);
    s.exceptedUser = m_dm->GetExceptedUser();
    s.serverTime = ServerTime::fromValue(scalar(QStringLiteral("SELECT GETDATE()")));
    return s;
}

std::vector<Session> Database::readSessions()
{
    tk::db::Query* q = m_dm->dstAppSessions;
    q->Close();
    q->Open();
    const int id = q->FieldIndex(QStringLiteral("aseID"));
    const int user = q->FieldIndex(QStringLiteral("ukxName"));
    const int host = q->FieldIndex(QStringLiteral("aseHostInfo"));
    const int start = q->FieldIndex(QStringLiteral("aseStartTime"));
    std::vector<Session> sessions;
    for (int r = 0; r < q->RecordCount(); ++r)
        sessions.push_back({q->value(r, id), q->value(r, user).toString(),
                            q->value(r, host).toString(),
                            ServerTime::fromValue(q->value(r, start))});
    q->Close();
    return sessions;
}

QVariant Database::scalar(const QString& sql)
{
    tk::db::Query q;
    q.setConnection(m_dm->Conn);
    q.SetSQL(sql);
    q.Open();
    const QVariant v = q.FirstFieldValue();
    q.Close();
    return v;
}

std::optional<bool> Database::mayUpdate(const QString& table)
{
    const QVariant granted =
        scalar(QStringLiteral("SELECT HAS_PERMS_BY_NAME(%1, 'OBJECT', 'UPDATE')")
                   .arg(SqlValueLiteral(table)));
    if (granted.isNull())
        return std::nullopt;
    return granted.toInt() == 1;
}

ServerTime ServerTime::fromValue(const QVariant& value)
{
    // The driver's value is the server's wall clock; whatever zone the
    // variant is tagged with, only its fields count.
    const QDateTime t = value.toDateTime();
    return t.isValid() ? ServerTime{t.date(), t.time()} : ServerTime{};
}

QString ServerTime::human() const
{
    return isValid() ? date.toString(QStringLiteral("yyyy-MM-dd ")) +
                           time.toString(QStringLiteral("HH:mm:ss"))
                     : QString();
}

QString ServerTime::iso() const
{
    return isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('T') +
                           time.toString(QStringLiteral("HH:mm:ss.zzz"))
                     : QString();
}

} // namespace kxstatus
