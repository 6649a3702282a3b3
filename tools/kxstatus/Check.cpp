// check: whether the console can work with a database of the catalogue.
#include "Commands.h"
#include "Database.h"
#include "Entries.h"
#include "Output.h"
#include "Reading.h"
#include "Transport.h"
#include "kxUtils.h"

#include <tk/Error.h>
#include <tk/db/Connection.h>
#include <tk/db/Query.h>

#include <QHash>
#include <QJsonArray>

namespace kxstatus {

namespace {

// Output and exit code depend on ok alone. warn only changes how a passing finding is shown, and a
// warn on a failed finding is not counted.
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

// A column the console's statements use, by name, with the kind of type that use needs.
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

// These are the tables check inspects, with their column names matched without regard to case.
// Adding a table adds one finding per entry, so kChecksPerEntry has to follow.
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
    QString typeName; // the system type, as INFORMATION_SCHEMA names it
    // It defaults to true. columnsOf sets it from IS_NULLABLE, where YES in any letter case means
    // true.
    bool nullable = true;
};

// The kind of a column's type, by its system type's name (an alias type is
// named by the type it stands for).
enum class Kind
{
    Number,
    Bit,
    DateTime,
    Text,
    Other
};

// The keys are lower-case, which relies on columnsOf lower-casing typeName. Any type not listed,
// such as varbinary, is Other and suits only an Identifier use.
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
    };
    return names.value(c.typeName, Kind::Other);
}

// Flag accepts a number type as well as bit, since both hold a written 0. Identifier accepts every
// kind, Other included.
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
    // This is reached only for a Use value outside the listed enumerators.
    return false;
}

// This wording appears in a problem line. Identifier never fails usable(), so checkTable never
// shows its "any type" text.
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

// The columns of the table the console's unqualified name reaches: looked up
// by the exact name (a catalogue procedure would take "_" as a wildcard), in
// the login's default schema, else in dbo. `elsewhere` names the other
// schemas that hold a table of that name.
QHash<QString, ColumnInfo> columnsOf(TDM& dm, const QString& table, QStringList& elsewhere)
{
    // The query runs on the data module's connection, so it sees the schemas visible to the
    // entry's login.
    tk::db::Query q;
    q.setConnection(dm.Conn);
    // SCHEMA_NAME() is repeated on every row, so the default schema arrives with the columns in a
    // single query.
    q.SetSQL(QStringLiteral("SELECT TABLE_SCHEMA, COLUMN_NAME, DATA_TYPE, IS_NULLABLE, "
                            "SCHEMA_NAME() AS DEFAULT_SCHEMA FROM INFORMATION_SCHEMA.COLUMNS "
                            "WHERE TABLE_NAME = %1 ORDER BY TABLE_SCHEMA, ORDINAL_POSITION")
                 .arg(SqlValueLiteral(table)));
    q.Open();
    QHash<QString, QHash<QString, ColumnInfo>> bySchema;
    QString defaultSchema;
    // Columns are grouped by lower-cased schema, then by lower-cased column name. defaultSchema is
    // overwritten per row with the same value, and stays empty when no row comes back.
    for (int r = 0; r < q.RecordCount(); ++r) {
        ColumnInfo c;
        c.typeName = q.value(r, 2).toString().toLower();
        c.nullable = q.value(r, 3).toString().compare(u"YES", Qt::CaseInsensitive) == 0;
        bySchema[q.value(r, 0).toString().toLower()].insert(q.value(r, 1).toString().toLower(), c);
        defaultSchema = q.value(r, 4).toString().toLower();
    }
    q.Close();
    // The default schema is tried first, then dbo. For example, a login defaulting to sales, with
    // the table in sales and dbo, gets the sales one. With no rows, nothing matches.
    for (const QString& schema : {defaultSchema, QStringLiteral("dbo")}) {
        if (bySchema.contains(schema))
            return bySchema.value(schema);
    }
    // This is reached only when neither schema holds the table. Every schema that does hold it is
    // listed, sorted so the message reads the same each time.
    elsewhere = bySchema.keys();
    elsewhere.sort();
    return {};
}

Finding checkTable(TDM& dm, const NeededTable& table)
{
    // The finding starts as a failure; only the end of the column loop can turn it into a pass.
    Finding f{false, QStringLiteral("table %1").arg(QLatin1String(table.name)), {}};
    QHash<QString, ColumnInfo> columns;
    QStringList elsewhere;
    try {
        // A query error becomes this finding's one-line detail instead of stopping the entry's
        // other checks.
        columns = columnsOf(dm, QLatin1String(table.name), elsewhere);
    } catch (const std::exception& e) {
        f.detail = oneLine(tk::exceptionText(e));
        return f;
    }
    if (columns.isEmpty()) {
        f.detail = elsewhere.isEmpty()
                       ? QStringLiteral("missing (or not visible to the login)")
                       : QStringLiteral("missing in the login's schema and dbo; only in %1, which "
                                        "the console's statements do not name")
                             .arg(elsewhere.join(QStringLiteral(", ")));
        return f;
    }
    QStringList problems;
    for (const NeededColumn& need : table.columns) {
        const QString name = QLatin1String(need.name);
        // The lookup is lower-cased because columnsOf keyed the hash that way; for example,
        // paramValNum finds paramvalnum.
        const auto it = columns.constFind(name.toLower());
        if (it == columns.constEnd()) {
            problems << QStringLiteral("missing column %1").arg(name);
            continue;
        }
        // Each column gives at most one problem: a wrong type is reported instead of, not as well
        // as, a NULL rule.
        if (!usable(need.use, kindOf(*it)))
            problems << QStringLiteral("%1 is %2, not %3")
                            .arg(name, it->typeName, QLatin1String(useText(need.use)));
        else if (need.nullable && !it->nullable)
            problems << QStringLiteral("%1 does not allow NULL, which the console stores for an "
                                       "empty login")
                            .arg(name);
    }
    f.ok = problems.isEmpty();
    // On a pass, the detail counts the needed columns, for example 6 for _Params.
    f.detail = f.ok ? QStringLiteral("the %1 columns the console uses, of usable types")
                          .arg(table.columns.size())
                    : problems.join(QStringLiteral("; "));
    return f;
}

Finding checkRows(Database& db, const char* what, int group, int code)
{
    Finding f{false, QLatin1String(what), {}};
    // The failed state is cleared first, so failed() afterwards reflects only this count. On
    // failure or a negative count, the detail is whatever db.collected() holds.
    db.clearFailed();
    // Exactly one valid row passes. Zero or several valid rows fail, with the reason in the
    // detail.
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

// Whether the login may run the console's writes on `table`, asked without
// writing: no row is locked or changed and no trigger fires.
Finding checkUpdate(Database& db, const QString& table)
{
    Finding f{false, QStringLiteral("may update %1").arg(table), {}};
    try {
        // nullopt means no visible table, false means no UPDATE permission, and true means it is
        // held. A thrown error becomes the detail.
        const std::optional<bool> granted = db.mayUpdate(table);
        if (!granted)
            f.detail = QStringLiteral("no table %1 the login can see").arg(table);
        else if (!*granted)
            f.detail = QStringLiteral("the login lacks the UPDATE permission on %1: the console's "
                                      "writes would be refused")
                           .arg(table);
        else
            f = {true, f.what, QStringLiteral("the login holds the UPDATE permission")};
    } catch (const std::exception& e) {
        f.detail = oneLine(tk::exceptionText(e));
    }
    return f;
}

// The findings on one entry; the checks a failed connection leaves out are
// counted as not run.
struct EntryCheck : EntryOutcome
{
    QString entry; // as describe() gives it
    std::vector<Finding> findings;
    int notRun = 0;
    // This counts every finding that is not ok, whether or not its warn is set.
    int failed() const
    {
        int n = 0;
        for (const Finding& f : findings)
            n += f.ok ? 0 : 1;
        return n;
    }
    int warnings() const
    {
        int n = 0;
        for (const Finding& f : findings)
            n += f.ok && f.warn ? 1 : 0;
        return n;
    }
};

// The count is connect, transport, the three kTables entries, two row checks and two update
// checks: 1+1+3+2+2 = 9. A failed connect leaves 8 not run.
constexpr int kChecksPerEntry = 9;

EntryCheck checkEntry(Database& db)
{
    EntryCheck c;
    c.entry = db.describe();
    // A connection error ends the entry with that single failed finding, since every later check
    // needs the connection.
    const QString error = db.tryConnect();
    if (!error.isEmpty()) {
        c.findings.push_back({false, QStringLiteral("connect"), error});
        c.notRun = kChecksPerEntry - 1;
        return c;
    }
    c.findings.push_back(
        {true, QStringLiteral("connect"), QStringLiteral("as %1").arg(db.dm().Conn->User())});
    // The transport finding is always a pass. It can only carry a warning and the extra fields for
    // --json.
    const TransportCheck transport = checkTransport(db);
    c.findings.push_back(
        {true, QStringLiteral("transport"), transport.detail, transport.warn, transport.json});
    for (const NeededTable& table : kTables)
        c.findings.push_back(checkTable(db.dm(), table));
    c.findings.push_back(checkRows(db, "status row (0,1)", 0, 1));
    c.findings.push_back(checkRows(db, "excepted user row (0,3)", 0, 3));
    c.findings.push_back(checkUpdate(db, QStringLiteral("_Params")));
    c.findings.push_back(checkUpdate(db, QStringLiteral("_Packages")));
    return c;
}

// The verdict of the findings, as the other commands' outcome.
EntryCheck checked(Database& db)
{
    // Each failed finding adds one "what: detail" error line; warnings add none, so an entry with
    // only warnings exits ExitOk.
    EntryCheck c = checkEntry(db);
    for (const Finding& f : c.findings)
        if (!f.ok)
            c.errors << QStringLiteral("%1: %2").arg(f.what, f.detail);
    c.code = c.errors.isEmpty() ? ExitOk : ExitDatabase;
    return c;
}

QJsonObject checkJson(const EntrySpec& spec, const EntryCheck& c)
{
    QJsonArray checks;
    for (const Finding& f : c.findings) {
        // The result is fail, warn or pass, and fail takes precedence over warn.
        QJsonObject check{{QStringLiteral("check"), f.what},
                          {QStringLiteral("result"), QLatin1String(!f.ok    ? "fail"
                                                                   : f.warn ? "warn"
                                                                            : "pass")},
                          {QStringLiteral("detail"), f.detail}};
        // Keys from extra are inserted last, so one named check, result or detail would replace
        // that field.
        for (auto it = f.extra.begin(); it != f.extra.end(); ++it)
            check.insert(it.key(), it.value());
        checks.append(check);
    }
    QJsonObject out = entryJson(spec);
    out.insert(QStringLiteral("checks"), checks);
    // not_run appears in every entry's object, and is 0 when the connection succeeded.
    out.insert(QStringLiteral("not_run"), c.notRun);
    return out;
}

QString entryText(const EntryCheck& c)
{
    QString text = shown(c.entry) + QLatin1Char('\n');
    for (const Finding& f : c.findings)
        text += QStringLiteral("  %1  %2  %3\n")
                    .arg(QLatin1String(!f.ok    ? "FAIL"
                                       : f.warn ? "WARN"
                                                : "PASS"),
                         f.what.leftJustified(24), shown(f.detail));
    if (c.notRun > 0)
        text += QStringLiteral("  ----  the other %1 checks were not run: they need a connection\n")
                    .arg(c.notRun);
    return text;
}

} // namespace

int cmdCheck(const Options& o)
{
    const Catalogue catalogue(o);
    const std::vector<EntrySpec> specs = entrySpecs(catalogue, o);
    int total = 0;
    int failed = 0;
    int notRun = 0;
    int warnings = 0;
    // The totals cover every entry, and total counts run and not-run checks alike, so an entry
    // that fails to connect still adds 9.
    const auto count = [&](const EntryCheck& c) {
        failed += c.failed();
        warnings += c.warnings();
        total += int(c.findings.size()) + c.notRun;
        notRun += c.notRun;
    };
    const auto summarise = [&] {
        const QString warned =
            warnings == 0 ? QString() : QStringLiteral(", %1 with a warning").arg(warnings);
        // For example, two entries where one fails to connect give total 18, failed 1 and notRun
        // 8, which reads "1 of 18 checks failed, 8 not run".
        if (failed == 0)
            return QStringLiteral("all %1 checks passed%2").arg(total).arg(warned);
        if (notRun == 0)
            return QStringLiteral("%1 of %2 checks failed%3").arg(failed).arg(total).arg(warned);
        return QStringLiteral("%1 of %2 checks failed, %3 not run%4")
            .arg(failed)
            .arg(total)
            .arg(notRun)
            .arg(warned);
    };
    // A single entry is checked directly here. When it does not pass, its joined errors are added
    // to the JSON as error.
    if (!o.several()) {
        Database db(specs.front());
        db.setCollecting(true);
        const EntryCheck c = checked(db);
        count(c);
        if (o.json) {
            QJsonObject out = checkJson(db.spec(), c);
            out.insert(QStringLiteral("ok"), c.code == ExitOk);
            if (c.code != ExitOk)
                out.insert(QStringLiteral("error"), c.errors.join(QStringLiteral("; ")));
            printJson(out);
        } else {
            printOut(entryText(c) + summarise() + QLatin1Char('\n'));
        }
        return c.code;
    }
    SeveralReport report(o);
    // With several entries, checked runs through forEachEntry with o.parallel. The callback adds
    // each result to the totals and hands it to the report.
    forEachEntry<EntryCheck>(specs, o.parallel, checked, [&](const EntrySpec& spec, EntryCheck& c) {
        count(c);
        report.entry(spec, c, entryText(c), checkJson(spec, c), true);
    });
    // summarise() is evaluated only after forEachEntry has returned, so its totals hold every
    // entry counted by then.
    return report.finish(summarise());
}

} // namespace kxstatus
