// The catalogue entry kxstatus works on, and the data module's reads.
#include "Database.h"

#include "Output.h"

#include <tk/Application.h>
#include <tk/System.h>
#include <tk/db/Query.h>

#include <QDateTime>
#include <QDir>

namespace kxstatus {

namespace {

QString entryList(const TDbList& chooser)
{
    QStringList entries;
    for (int i = 0; i < chooser.count(); ++i)
        entries
            << QStringLiteral("%1 \"%2\"").arg(chooser.entryAt(i)->Number).arg(chooser.textAt(i));
    return entries.join(QStringLiteral(", "));
}

// Position of the entry that --db names: "#N" the entry numbered N; a number
// the entry of that number or the entry shown as that text (both at once is
// ambiguous); any other text a display text.
int findEntry(const TDbList& chooser, const QString& wanted, const QString& iniPath)
{
    const bool hashed = wanted.startsWith(QLatin1Char('#'));
    bool isNumber = false;
    const int number = (hashed ? wanted.mid(1) : wanted).toInt(&isNumber);
    int byNumber = -1;
    if (isNumber) {
        for (int i = 0; i < chooser.count() && byNumber < 0; ++i)
            if (chooser.entryAt(i)->Number == number)
                byNumber = i;
    }
    QList<int> byText;
    if (!hashed || !isNumber) {
        for (int i = 0; i < chooser.count(); ++i)
            if (chooser.textAt(i) == wanted && i != byNumber)
                byText << i;
    }
    const auto entryText = [&](int i) {
        return QStringLiteral("%1 \"%2\"").arg(chooser.entryAt(i)->Number).arg(chooser.textAt(i));
    };
    if (byNumber >= 0 && byText.isEmpty())
        return byNumber;
    if (byNumber >= 0)
        throw Failure{QStringLiteral("--db %1 is ambiguous: entry %2 by its number and entry %3 by "
                                     "its display text; --db #%4 names the entry numbered %4")
                          .arg(wanted, entryText(byNumber), entryText(byText.first()))
                          .arg(number),
                      ExitUsage};
    if (byText.size() == 1)
        return byText.first();
    if (byText.isEmpty())
        throw Failure{QStringLiteral("%1 has no entry %2; its entries are: %3")
                          .arg(iniPath, isNumber ? wanted : QStringLiteral("\"%1\"").arg(wanted),
                               entryList(chooser)),
                      ExitUsage};
    QStringList numbers;
    for (int i : byText)
        numbers << QString::number(chooser.entryAt(i)->Number);
    throw Failure{
        QStringLiteral("\"%1\" is the text of the entries %2 of %3; choose one by its "
                       "number with --db N (entries: %4)")
            .arg(wanted, numbers.join(QStringLiteral(" and ")), iniPath, entryList(chooser)),
        ExitUsage};
}

} // namespace

Database::Database(const Options& options) : m_dm(std::make_unique<TDM>(nullptr))
{
    m_dm->SetErrorSink([this](const QString& text) { report(text); });
    m_iniPath = options.iniPath.isEmpty()
                    ? QDir(tk::Application::ExecutableDir()).filePath(QStringLiteral("DB.ini"))
                    : options.iniPath;
    try {
        if (options.iniPath.isEmpty())
            m_dm->LoadDatabaseList(m_chooser);
        else
            m_dm->LoadDatabaseListFrom(options.iniPath, m_chooser);
    } catch (const std::exception& e) {
        const QString text = tk::exceptionText(e);
        // "Cannot read PATH: ..." names the file already.
        throw Failure{text.contains(QDir::toNativeSeparators(m_iniPath))
                          ? text
                          : QStringLiteral("%1 (%2)").arg(text, m_iniPath),
                      ExitDatabase};
    }
    if (m_chooser.count() == 0)
        throw Failure{
            QStringLiteral("%1 lists no databases (Count in section [DB])").arg(m_iniPath),
            ExitDatabase};
    if (options.db)
        m_chooser.setSelectedIndex(findEntry(m_chooser, *options.db, m_iniPath));
}

Database::~Database() = default;

void Database::choose(int index)
{
    m_chooser.setSelectedIndex(index);
}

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
    if (!e)
        return QString();
    return QStringLiteral("entry %1 \"%2\" (%3, database %4)")
        .arg(e->Number)
        .arg(entryText(), tk::fromWindows1252(e->Host), tk::fromWindows1252(e->Name));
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
    try {
        // The parameter text holds the password: it goes nowhere but here.
        m_dm->ConnectTo(m_dm->GetConnectionParams(m_chooser));
        return QString();
    } catch (const std::exception& e) {
        // "Cannot connect to HOST / DB." leads the driver's lines: a sentence
        // goes on after a blank, the driver's records after "; ".
        QString text;
        for (const QString& line : tk::exceptionText(e).split(QLatin1Char('\n'))) {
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
