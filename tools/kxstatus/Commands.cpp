// status and sessions, and the program's frame.
#include "Commands.h"

#include "Entries.h"
#include "Output.h"
#include "Reading.h"
#include "kxUtils.h"

#include <tk/Error.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QSet>

namespace kxstatus {

// Picks the word by n alone, so 0 and 2 both take the plural form: plural(1, "session",
// "sessions") gives "1 session" and plural(0, ...) gives "0 sessions".
QString plural(int n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// Same wording that Database::connect throws, so one entry's failure reads alike whether it is
// printed at once or collected.
QString connectFailure(const Database& db, const QString& error)
{
    return QStringLiteral("cannot connect to %1: %2").arg(db.describe(), error);
}

// Clears the failed flag and the collected lines first, so errors left by an earlier operation on
// the same Database do not fail this read. Returns false when readStatus throws or when the data
// module reported any error during it. In both cases the collected lines come before the
// exception's own text in errors.
bool readCollected(Database& db, StatusState& s, QStringList& errors)
{
    db.clearFailed();
    try {
        s = db.readStatus();
    } catch (const std::exception& e) {
        errors << db.collectedLines() << oneLineError(e);
        return false;
    }
    errors << db.collectedLines();
    return !db.failed();
}

// Fixed-width labels keep the values in one column. For example, two valid rows with code 12 read
// "12 (2 _Params rows valid now, the first one read)".
QString statusText(const EntrySpec& entry, const StatusState& s)
{
    QString code;
    if (s.validRows == 0)
        code = QStringLiteral("none (no _Params row valid now; the console reads 0)");
    else if (s.validRows > 1)
        code = QStringLiteral("%1 (%2 valid now, the first one read)")
                   .arg(s.code)
                   .arg(plural(s.validRows, "_Params row", "_Params rows"));
    else
        code = QString::number(s.code);
    // Tells "no user set" apart from "no user row valid now" only by userRows, since exceptedUser
    // is empty in both cases.
    QString user = shown(s.exceptedUser);
    if (user.isEmpty())
        user = s.userRows == 0 ? QStringLiteral("(none; no _Params row valid now)")
                               : QStringLiteral("(none)");
    return QStringLiteral("entry:         %1 %2\n"
                          "status:        %3\n"
                          "shown as:      %4\n"
                          "excepted user: %5\n"
                          "server time:   %6\n")
        .arg(QString::number(entry.info.Number), shown(entry.text), code, StatusDisplayText(s.code),
             user, s.serverTime.human());
}

QJsonObject statusJson(const EntrySpec& entry, const StatusState& s)
{
    QJsonObject out = entryJson(entry);
    // The code is null when no row is valid, but "shown" still uses s.code (0 in that case), which
    // matches what the console displays.
    out.insert(QStringLiteral("code"), s.validRows > 0 ? QJsonValue(s.code) : QJsonValue());
    out.insert(QStringLiteral("valid_rows"), s.validRows);
    out.insert(QStringLiteral("shown"), StatusDisplayText(s.code));
    out.insert(QStringLiteral("excepted_user"),
               s.exceptedUser.isEmpty() ? QJsonValue() : QJsonValue(s.exceptedUser));
    out.insert(QStringLiteral("excepted_user_valid_rows"), s.userRows);
    out.insert(QStringLiteral("server_time"), s.serverTime.iso());
    return out;
}

void printJson(const QJsonObject& object)
{
    printOut(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) +
             QLatin1Char('\n'));
}

// On failure it sets ExitDatabase and adds exactly one error line; the caller's result carries no
// state then.
bool connectCollected(Database& db, EntryOutcome& out)
{
    const QString error = db.tryConnect();
    if (error.isEmpty())
        return true;
    out.code = ExitDatabase;
    out.errors << connectFailure(db, error);
    return false;
}

// state stays empty on any failure, and callers test r.state rather than r.code to decide whether
// a block can be printed.
StatusResult readStatusOf(Database& db)
{
    StatusResult r;
    if (!connectCollected(db, r))
        return r;
    StatusState s;
    if (!readCollected(db, s, r.errors)) {
        r.code = ExitDatabase;
        return r;
    }
    r.state = s;
    return r;
}

namespace {

// An entry that could not be read, in the place of its block.
QString failedBlock(const EntrySpec& entry, const EntryOutcome& outcome)
{
    // Only the first collected error is shown, or "failed" when none was collected, so the block
    // stays two lines.
    return QStringLiteral("entry:         %1 %2\nerror:         %3\n")
        .arg(QString::number(entry.info.Number), shown(entry.text),
             shown(outcome.errors.value(0, QStringLiteral("failed"))));
}

// "; not read: Training" when some were not.
QString notRead(const QStringList& failed)
{
    return failed.isEmpty() ? QString() : QStringLiteral("; not read: %1").arg(entryNames(failed));
}

struct SessionsResult : EntryOutcome
{
    std::vector<Session> sessions;
};

// On a read error the sessions stay empty and code becomes ExitDatabase; the caller must check
// code before treating an empty list as "no sessions".
SessionsResult readSessionsOf(Database& db)
{
    SessionsResult r;
    if (!connectCollected(db, r))
        return r;
    try {
        r.sessions = db.readSessions();
    } catch (const std::exception& e) {
        r.code = ExitDatabase;
        r.errors << oneLineError(e);
    }
    return r;
}

QJsonObject sessionsJson(const EntrySpec& entry, const std::vector<Session>& sessions)
{
    QJsonArray list;
    // fromVariant keeps the id's own JSON type rather than forcing a string.
    for (const Session& s : sessions)
        list.append(QJsonObject{{QStringLiteral("id"), QJsonValue::fromVariant(s.id)},
                                {QStringLiteral("user"), s.user},
                                {QStringLiteral("host"), s.host},
                                {QStringLiteral("start"), s.start.iso()}});
    QJsonObject out = entryJson(entry);
    out.insert(QStringLiteral("sessions"), list);
    return out;
}

QString sessionsTable(const std::vector<Session>& sessions)
{
    if (sessions.empty())
        return QStringLiteral("no sessions active\n");
    QList<QStringList> rows = {{QStringLiteral("ID"), QStringLiteral("User"),
                                QStringLiteral("Host"), QStringLiteral("Started")}};
    for (const Session& s : sessions)
        rows.append({shown(s.id.toString()), shown(s.user), shown(s.host), s.start.human()});
    // Widths are taken over the header row too. With ids 7 and 12, the ID column is 2 wide and is
    // padded to 4.
    QList<qsizetype> widths(4, 0);
    for (const QStringList& r : rows)
        for (int c = 0; c < 4; ++c)
            widths[c] = std::max(widths[c], r[c].size());
    QString text;
    for (const QStringList& r : rows) {
        QString line;
        for (int c = 0; c < 4; ++c)
            line += c < 3 ? r[c].leftJustified(widths[c] + 2) : r[c];
        // trimmed drops the padding left when the last columns are empty, so no line ends in
        // blanks.
        text += line.trimmed() + QLatin1Char('\n');
    }
    // The words carry the newline: three sessions end the table with "3 sessions active\n".
    text += plural(int(sessions.size()), "session active\n", "sessions active\n");
    return text;
}

// The entries' numbers and display texts for the shell's completion, each
// ended by a NUL byte (a display text may hold anything else). Nothing, and
// no message, when the catalogue cannot be read.
int completeEntries(const Options& o)
{
    // Catalogue's constructor may throw Failure; the optional lets that be caught without
    // printing, because completion output must stay silent.
    std::optional<Catalogue> catalogue;
    try {
        catalogue.emplace(o);
    } catch (const Failure&) {
        return ExitDatabase;
    }
    QSet<QString> seen;
    QString out;
    const auto add = [&](const QString& candidate) {
        // Skips empty texts, texts holding NUL (they would split the list) and duplicates, such as
        // a display text equal to a number already offered.
        if (candidate.isEmpty() || candidate.contains(QChar(0)) || seen.contains(candidate))
            return;
        seen.insert(candidate);
        out += candidate + QChar(0);
    };
    for (int i = 0; i < catalogue->count(); ++i)
        add(QString::number(catalogue->entry(i).info.Number));
    // Not a text that --db reads as another entry without a word ("#1" names
    // the entry numbered 1): a Tab must not pick where nobody pointed. A text
    // --db finds ambiguous is offered; its use ends in that error.
    const auto namesItself = [&](int i) {
        Options named;
        named.dbs << catalogue->entry(i).text;
        try {
            // A text names itself only when --db resolves it to exactly this one entry; Failure
            // means ambiguous, which is still offered, as the comment above says.
            return catalogue->chosen(named) == std::vector<int>{i};
        } catch (const Failure&) {
            return true;
        }
    };
    for (int i = 0; i < catalogue->count(); ++i)
        if (namesItself(i))
            add(catalogue->entry(i).text);
    printOut(out);
    return ExitOk;
}

} // namespace

// Catalogue and entrySpecs may throw Failure, which run() turns into a message and exit code.
int cmdStatus(const Options& o)
{
    const Catalogue catalogue(o);
    const std::vector<EntrySpec> specs = entrySpecs(catalogue, o);
    if (!o.several()) {
        Database db(specs.front());
        // Collecting keeps the data module's errors from printing mid-read; they are printed in
        // one go before any output.
        db.setCollecting(true);
        const StatusResult r = readStatusOf(db);
        for (const QString& e : r.errors)
            printError(e);
        if (r.state) {
            if (o.json)
                printJson(statusJson(db.spec(), *r.state));
            else
                printOut(statusText(db.spec(), *r.state));
        }
        // r.code is ExitOk when a state was read, so the exit code follows the single read.
        return r.code;
    }
    SeveralReport report(o);
    QStringList failed;
    forEachEntry<StatusResult>(
        specs, o.parallel, readStatusOf, [&](const EntrySpec& spec, StatusResult& r) {
            // A failed entry still gets a block in its place and a JSON object with only its entry
            // fields.
            if (!r.state) {
                failed << spec.text;
                report.entry(spec, r, failedBlock(spec, r), entryJson(spec));
                return;
            }
            report.entry(spec, r, statusText(spec, *r.state), statusJson(spec, *r.state));
        });
    // With 3 entries and one failure the summary reads "3 databases, 2 read; not read: Training".
    return report.finish(QStringLiteral("%1, %2 read%3")
                             .arg(plural(int(specs.size()), "database", "databases"))
                             .arg(specs.size() - size_t(failed.size()))
                             .arg(notRead(failed)));
}

int cmdSessions(const Options& o)
{
    const Catalogue catalogue(o);
    const std::vector<EntrySpec> specs = entrySpecs(catalogue, o);
    if (!o.several()) {
        Database db(specs.front());
        db.setCollecting(true);
        const SessionsResult r = readSessionsOf(db);
        for (const QString& e : r.errors)
            printError(e);
        // On failure nothing goes to standard output, so an empty table never stands for an
        // unreadable database.
        if (r.code != ExitOk)
            return r.code;
        if (o.json)
            printJson(sessionsJson(db.spec(), r.sessions));
        else
            printOut(sessionsTable(r.sessions));
        return ExitOk;
    }
    SeveralReport report(o);
    QStringList failed;
    QStringList counts;
    int total = 0;
    forEachEntry<SessionsResult>(
        specs, o.parallel, readSessionsOf, [&](const EntrySpec& spec, SessionsResult& r) {
            // Each block is headed by the entry's description, because the table itself names no
            // entry.
            const QString heading = shown(describe(spec)) + QLatin1Char('\n');
            if (r.code != ExitOk) {
                failed << spec.text;
                report.entry(spec, r,
                             heading + QStringLiteral("error: %1\n")
                                           .arg(shown(r.errors.value(0, QStringLiteral("failed")))),
                             entryJson(spec));
                return;
            }
            // total counts only entries that were read; failed ones add nothing to it.
            total += int(r.sessions.size());
            if (!r.sessions.empty())
                counts << QStringLiteral("%1 %2").arg(shown(spec.text)).arg(r.sessions.size());
            report.entry(spec, r, heading + sessionsTable(r.sessions),
                         sessionsJson(spec, r.sessions));
        });
    // For example, "2 databases, 3 sessions active: Demo 3", where only entries with sessions are
    // listed.
    QString summary =
        QStringLiteral("%1, %2").arg(plural(int(specs.size()), "database", "databases"),
                                     plural(total, "session active", "sessions active"));
    if (!counts.isEmpty())
        summary += QStringLiteral(": ") + counts.join(QStringLiteral(", "));
    return report.finish(summary + notRead(failed));
}

int run(const QStringList& args)
{
    try {
        // Completion is tested before help, so a hidden completion request prints only the
        // NUL-separated list.
        const Options o = parseArguments(args);
        if (o.completeEntries)
            return completeEntries(o);
        if (o.help) {
            printOut(helpText(o.command));
            return ExitOk;
        }
        if (o.command == QLatin1String("status"))
            return cmdStatus(o);
        if (o.command == QLatin1String("set"))
            return cmdSet(o);
        if (o.command == QLatin1String("sessions"))
            return cmdSessions(o);
        if (o.command == QLatin1String("wait"))
            return cmdWait(o);
        // Every command not matched above ends in cmdCheck.
        return cmdCheck(o);
    } catch (const Failure& f) {
        printError(f.message);
        return f.code;
    } catch (const std::exception& e) {
        printError(tk::exceptionText(e));
        return ExitDatabase;
    }
}

} // namespace kxstatus
