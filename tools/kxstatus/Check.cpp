// check: whether the console can work with a database of the catalogue.
#include "Commands.h"
#include "Database.h"
#include "Transport.h"
#include "kxUtils.h"

#include <tk/Error.h>
#include <tk/db/Connection.h>
#include <tk/db/Query.h>

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kxstatus {

namespace {

struct Finding
{
    Finding(bool ok, QString what, QString detail, bool warn = false, QJsonObject extra = {})
        : ok(ok), what(std::move(what)), detail(std::move(detail)), warn(warn),
          extra(std::move(extra))
    {}
    bool ok = false;
    QString what;
    QString detail;
    bool warn = false; // passed, with something the administrator should know
    QJsonObject extra; // more for --json
};

// What the console's statements need of a column's type.
enum class Use
{
    Number,     // compared with or read as a number
    Flag,       // written as 0, read as ticked or not
    DateTime,   // compared with GETDATE()
    Text,       // read and shown, or written as a quoted literal
    Identifier, // only shown
};

struct NeededColumn
{
    const char* name;
    Use use;
    bool nullable = false; // the console writes NULL into it
};

struct NeededTable
{
    const char* name;
    std::vector<NeededColumn> columns;
};

const NeededTable kTables[] = {
    {"_Params",
     {{"paramGroup", Use::Number},
      {"paramCode", Use::Number},
      {"paramValidityFrom", Use::DateTime},
      {"paramValidityTo", Use::DateTime},
      {"paramValNum", Use::Number},
      {"paramValText", Use::Text, true}}},
    {"_AppSessions",
     {{"aseID", Use::Identifier},
      {"aseUser", Use::Text},
      {"aseHostInfo", Use::Text},
      {"aseStartTime", Use::DateTime},
      {"aseLastActivityTime", Use::DateTime}}},
    {"_Packages",
     {{"pkgType", Use::Number},
      {"pkgChanging", Use::Flag},
      {"pkgUserName", Use::Text},
      {"pkgFileName", Use::Text}}},
};

struct ColumnInfo
{
    QString typeName; // as the server names it, "int identity" as "int"
    int dataType = 0; // ODBC type code
    bool nullable = true;
};

// The kind of a column's type: by SQL Server's type name, else (alias types)
// by its ODBC type code.
enum class Kind
{
    Number,
    Bit,
    DateTime,
    Text,
    Other
};

Kind kindOf(const ColumnInfo& c)
{
    static const QHash<QString, Kind> names = {
        {"tinyint", Kind::Number},
        {"smallint", Kind::Number},
        {"int", Kind::Number},
        {"bigint", Kind::Number},
        {"numeric", Kind::Number},
        {"decimal", Kind::Number},
        {"money", Kind::Number},
        {"smallmoney", Kind::Number},
        {"float", Kind::Number},
        {"real", Kind::Number},
        {"bit", Kind::Bit},
        {"datetime", Kind::DateTime},
        {"smalldatetime", Kind::DateTime},
        {"datetime2", Kind::DateTime},
        {"datetimeoffset", Kind::DateTime},
        {"date", Kind::DateTime},
        {"char", Kind::Text},
        {"varchar", Kind::Text},
        {"nchar", Kind::Text},
        {"nvarchar", Kind::Text},
        {"text", Kind::Text},
        {"ntext", Kind::Text},
        {"sysname", Kind::Text},
        {"uniqueidentifier", Kind::Other},
        {"time", Kind::Other},
    };
    if (const auto it = names.find(c.typeName); it != names.end())
        return *it;
    switch (c.dataType) {
    case -6:
    case 5:
    case 4:
    case -5:
    case 2:
    case 3:
    case 6:
    case 7:
    case 8:
        return Kind::Number;
    case -7:
        return Kind::Bit;
    case 9:
    case 11:
    case 91:
    case 93:
        return Kind::DateTime;
    case 1:
    case 12:
    case -1:
    case -8:
    case -9:
    case -10:
        return Kind::Text;
    default:
        return Kind::Other;
    }
}

bool usable(Use use, Kind kind)
{
    switch (use) {
    case Use::Number:
        return kind == Kind::Number;
    case Use::Flag:
        return kind == Kind::Number || kind == Kind::Bit;
    case Use::DateTime:
        return kind == Kind::DateTime;
    case Use::Text:
        return kind == Kind::Text;
    case Use::Identifier:
        return true;
    }
    return false;
}

const char* useText(Use use)
{
    switch (use) {
    case Use::Number:
        return "a number";
    case Use::Flag:
        return "a bit or a number";
    case Use::DateTime:
        return "a date and time";
    case Use::Text:
        return "text";
    case Use::Identifier:
        break;
    }
    return "any type";
}

// The table's columns from SQL Server's catalogue procedure (the one behind
// ODBC's SQLColumns). Its name is a LIKE pattern, in which "_" matches any
// character, so the rows are kept by their exact table name.
QHash<QString, ColumnInfo> columnsOf(TDM& dm, const QString& table)
{
    tk::db::Query q;
    q.setConnection(dm.Conn);
    q.SetSQL(QStringLiteral("EXEC sp_columns @table_name = %1").arg(SqlValueLiteral(table)));
    q.Open();
    const int tableName = q.FieldIndex(QStringLiteral("TABLE_NAME"));
    const int columnName = q.FieldIndex(QStringLiteral("COLUMN_NAME"));
    const int typeName = q.FieldIndex(QStringLiteral("TYPE_NAME"));
    const int dataType = q.FieldIndex(QStringLiteral("DATA_TYPE"));
    const int nullable = q.FieldIndex(QStringLiteral("NULLABLE"));
    QHash<QString, ColumnInfo> columns;
    for (int r = 0; r < q.RecordCount(); ++r) {
        if (q.value(r, tableName).toString().compare(table, Qt::CaseInsensitive) != 0)
            continue;
        ColumnInfo c;
        c.typeName = q.value(r, typeName).toString().toLower();
        c.typeName.remove(QStringLiteral(" identity"));
        c.dataType = q.value(r, dataType).toInt();
        c.nullable = q.value(r, nullable).toInt() != 0;
        columns.insert(q.value(r, columnName).toString().toLower(), c);
    }
    q.Close();
    return columns;
}

Finding checkTable(TDM& dm, const NeededTable& table)
{
    Finding f{false, QStringLiteral("table %1").arg(QLatin1String(table.name)), {}};
    QHash<QString, ColumnInfo> columns;
    try {
        columns = columnsOf(dm, QLatin1String(table.name));
    } catch (const std::exception& e) {
        f.detail = oneLine(tk::exceptionText(e));
        return f;
    }
    if (columns.isEmpty()) {
        f.detail = QStringLiteral("missing (or not visible to the login)");
        return f;
    }
    QStringList problems;
    for (const NeededColumn& need : table.columns) {
        const QString name = QLatin1String(need.name);
        const auto it = columns.constFind(name.toLower());
        if (it == columns.constEnd()) {
            problems << QStringLiteral("missing column %1").arg(name);
            continue;
        }
        if (!usable(need.use, kindOf(*it)))
            problems << QStringLiteral("%1 is %2, not %3")
                            .arg(name, it->typeName, QLatin1String(useText(need.use)));
        else if (need.nullable && !it->nullable)
            problems << QStringLiteral("%1 does not allow NULL, which the console stores for an "
                                       "empty login")
                            .arg(name);
    }
    f.ok = problems.isEmpty();
    f.detail = f.ok ? QStringLiteral("the %1 columns the console uses, of usable types")
                          .arg(table.columns.size())
                    : problems.join(QStringLiteral("; "));
    return f;
}

Finding checkRows(Database& db, const char* what, int group, int code)
{
    Finding f{false, QLatin1String(what), {}};
    db.clearFailed();
    const int rows = db.dm().CountValidParams(group, code);
    if (db.failed() || rows < 0)
        f.detail = db.collected();
    else if (rows == 0)
        f.detail = QStringLiteral("no row valid now: a status write would change nothing");
    else if (rows > 1)
        f.detail = QStringLiteral("%1 rows valid now: a write changes all of them").arg(rows);
    else
        f = {true, QLatin1String(what), QStringLiteral("one row valid now")};
    return f;
}

// Writes the values that are there already, inside the connection's open
// transaction, and rolls them back: what the server refuses is a permission
// (or a trigger) that would stop the console's writes.
Finding checkUpdate(TDM& dm, const QString& table, const QStringList& statements)
{
    Finding f{false, QStringLiteral("may update %1").arg(table), {}};
    try {
        tk::db::Query q;
        q.setConnection(dm.Conn);
        for (const QString& sql : statements) {
            q.SetSQL(sql);
            q.ExecSQL();
        }
        dm.Conn->Rollback();
        f.ok = true;
        f.detail = QStringLiteral("the same values written and rolled back");
    } catch (const std::exception& e) {
        f.detail = oneLine(tk::exceptionText(e));
        try {
            dm.Conn->Rollback();
        } catch (const std::exception&) {
            // The link is gone; closing it dropped the work.
        }
    }
    return f;
}

std::vector<Finding> checkEntry(Database& db)
{
    std::vector<Finding> findings;
    const QString error = db.tryConnect();
    if (!error.isEmpty()) {
        findings.push_back({false, QStringLiteral("connect"), error});
        return findings;
    }
    findings.push_back(
        {true, QStringLiteral("connect"), QStringLiteral("as %1").arg(db.dm().Conn->User())});
    const TransportCheck transport = checkTransport(db);
    findings.push_back(
        {true, QStringLiteral("transport"), transport.detail, transport.warn, transport.json});
    for (const NeededTable& table : kTables)
        findings.push_back(checkTable(db.dm(), table));
    findings.push_back(checkRows(db, "status row (0,1)", 0, 1));
    findings.push_back(checkRows(db, "excepted user row (0,3)", 0, 3));
    findings.push_back(checkUpdate(
        db.dm(), QStringLiteral("_Params"),
        {TDM::WriteStatement(QStringLiteral("paramValNum"), QStringLiteral("paramValNum"), 0, 1),
         TDM::WriteStatement(QStringLiteral("paramValText"), QStringLiteral("paramValText"), 0,
                             3)}));
    findings.push_back(
        checkUpdate(db.dm(), QStringLiteral("_Packages"),
                    {QStringLiteral("UPDATE _Packages SET pkgChanging=pkgChanging")}));
    return findings;
}

// The findings of every entry checked as one JSON object.
QJsonObject checkJson(const QJsonArray& entries, int total, int failed, int warnings)
{
    return {{QStringLiteral("entries"), entries},
            {QStringLiteral("checks"), total},
            {QStringLiteral("failed"), failed},
            {QStringLiteral("warnings"), warnings}};
}

QJsonObject entryJson(const Database& db, const std::vector<Finding>& findings)
{
    QJsonArray checks;
    for (const Finding& f : findings) {
        QJsonObject c{{QStringLiteral("check"), f.what},
                      {QStringLiteral("result"), QLatin1String(!f.ok    ? "fail"
                                                               : f.warn ? "warn"
                                                                        : "pass")},
                      {QStringLiteral("detail"), f.detail}};
        for (auto it = f.extra.begin(); it != f.extra.end(); ++it)
            c.insert(it.key(), it.value());
        checks.append(c);
    }
    return {{QStringLiteral("entry"), db.entryNumber()},
            {QStringLiteral("entry_text"), db.entryText()},
            {QStringLiteral("checks"), checks}};
}

} // namespace

int cmdCheck(const Options& o)
{
    Database db(o);
    db.setCollecting(true);
    std::vector<int> entries;
    if (o.all) {
        for (int i = 0; i < db.entryCount(); ++i)
            entries.push_back(i);
    } else {
        entries.push_back(-1); // the chosen one
    }
    int total = 0;
    int failed = 0;
    int warnings = 0;
    QJsonArray json;
    for (int index : entries) {
        if (index >= 0)
            db.choose(index);
        const std::vector<Finding> findings = checkEntry(db);
        QString text = db.describe() + QLatin1Char('\n');
        for (const Finding& f : findings) {
            text += QStringLiteral("  %1  %2  %3\n")
                        .arg(QLatin1String(!f.ok    ? "FAIL"
                                           : f.warn ? "WARN"
                                                    : "PASS"),
                             f.what.leftJustified(24), f.detail);
            ++total;
            failed += f.ok ? 0 : 1;
            warnings += f.ok && f.warn ? 1 : 0;
        }
        if (findings.size() == 1 && !findings.front().ok)
            text += QStringLiteral("  ----  the other checks need a connection\n");
        if (o.json)
            json.append(entryJson(db, findings));
        else
            printOut(text);
    }
    db.setCollecting(false);
    if (o.json) {
        printOut(QString::fromUtf8(QJsonDocument(checkJson(json, total, failed, warnings))
                                       .toJson(QJsonDocument::Compact)) +
                 QLatin1Char('\n'));
    } else {
        const QString warned =
            warnings == 0 ? QString() : QStringLiteral(", %1 with a warning").arg(warnings);
        printOut(
            failed == 0
                ? QStringLiteral("all %1 checks passed%2\n").arg(total).arg(warned)
                : QStringLiteral("%1 of %2 checks failed%3\n").arg(failed).arg(total).arg(warned));
    }
    return failed == 0 ? ExitOk : ExitDatabase;
}

} // namespace kxstatus
