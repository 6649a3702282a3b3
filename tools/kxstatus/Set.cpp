// set: the console's writes, the plan before them and the dry run.
#include "Commands.h"

#include "Entries.h"
#include "Output.h"
#include "Reading.h"
#include "kxUtils.h"

#include <QJsonArray>

#include <cstdio>
#include <optional>
#include <unistd.h>

namespace kxstatus {

namespace {

// A code as '"TEXT" (N)', with TEXT from StatusDisplayText, for the plan and for error messages.
QString codeText(std::uint8_t code)
{
    return QStringLiteral("\"%1\" (%2)").arg(StatusDisplayText(code)).arg(code);
}

// "Demand", "Demand to terminate except user" for a plan's line.
QString shortName(std::uint8_t code)
{
    // The trailing colon of the "-except" texts is dropped so the name fits inside a plan line.
    QString text = StatusDisplayText(code);
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text;
}

// Only the two "-except" statuses spare a user and write an excepted user login.
bool spares(std::uint8_t code)
{
    return code == 21 || code == 22;
}

QString userText(const StatusState& s)
{
    // No valid row is checked first, so an empty login with zero rows reports the missing row, not
    // a missing user.
    if (s.userRows == 0)
        return QStringLiteral("no excepted user row is valid now");
    if (s.exceptedUser.isEmpty())
        return QStringLiteral("no excepted user is stored");
    return QStringLiteral("the excepted user is \"%1\"").arg(s.exceptedUser);
}

// The login an "-except" status stores: the given one, else the one stored
// now, else the console's default.
std::optional<QString> loginFor(std::uint8_t code, const Options& o, const StatusState& before)
{
    // nullopt means no excepted-user write at all; an explicit empty --user is returned as an
    // engaged empty string, which stores none.
    if (!spares(code))
        return std::nullopt;
    if (o.user)
        return *o.user;
    return before.exceptedUser.isEmpty() ? QStringLiteral("kxadmin") : before.exceptedUser;
}

// Asks on the terminal; true for y or yes.
bool confirmed()
{
    printErr(QStringLiteral("Do you really want to change status? [y/N] "));
    // fgets reads at most 255 characters; end of input or a read error counts as no.
    char line[256] = {};
    if (!std::fgets(line, sizeof line, stdin))
        return false;
    const QString answer = QString::fromLocal8Bit(line).trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes");
}

// What a set would do on one entry, read without writing or locking.
struct Plan : EntryOutcome
{
    std::optional<StatusState> before;
    std::optional<QString> login;
    std::vector<Session> leave;  // asked to leave by the new status
    std::vector<Session> spared; // the excepted user's, or everyone's for "Normal"
    std::optional<bool> mayParams;
    std::optional<bool> mayPackages; // asked for "Normal" only, which clears the flags
    QStringList problems;            // why the entry could not be changed
    QString unreachable;             // the driver's words when it could not connect
    // Every active session is in exactly one of the two lists.
    int active() const { return int(leave.size() + spared.size()); }
};

// Reads the state, sorts the sessions and asks for the update rights, all without writing. A
// failed state read returns at once with before unset; an exception later returns with before set
// but no problems. Problems are only collected when every read worked.
Plan planConnected(Database& db, std::uint8_t code, const Options& o)
{
    Plan p;
    StatusState before;
    if (!readCollected(db, before, p.errors)) {
        p.code = ExitDatabase;
        return p;
    }
    p.before = before;
    p.login = loginFor(code, o, before);
    try {
        for (Session& s : db.readSessions()) {
            // Under "Normal" everyone is spared; otherwise only sessions of a non-empty login
            // matching case-insensitively: under 21 with login "Anna" a session of "anna" is
            // spared, under 11 the login is nullopt and every session leaves.
            const bool kept = code == 0 || (p.login && !p.login->isEmpty() &&
                                            s.user.compare(*p.login, Qt::CaseInsensitive) == 0);
            (kept ? p.spared : p.leave).push_back(std::move(s));
        }
        p.mayParams = db.mayUpdate(QStringLiteral("_Params"));
        if (code == 0)
            p.mayPackages = db.mayUpdate(QStringLiteral("_Packages"));
    } catch (const std::exception& e) {
        p.code = ExitDatabase;
        p.errors << oneLineError(e);
        return p;
    }
    // mayUpdate's nullopt is taken as a table the login cannot see, false as a missing right.
    const auto right = [&p](const std::optional<bool>& may, const char* table) {
        if (!may)
            p.problems << QStringLiteral("no table %1 the login can see").arg(QLatin1String(table));
        else if (!*may)
            p.problems << QStringLiteral("the login may not update %1").arg(QLatin1String(table));
    };
    right(p.mayParams, "_Params");
    if (code == 0)
        right(p.mayPackages, "_Packages");
    if (before.validRows == 0)
        p.problems << QStringLiteral("no _Params row for the status is valid now: the write "
                                     "would change nothing");
    if (p.login && before.userRows == 0)
        p.problems << QStringLiteral("no _Params row for the excepted user is valid now: its "
                                     "write would change nothing");
    // The problems also go into errors so that they are printed and reported with the entry.
    if (!p.problems.isEmpty()) {
        p.code = ExitDatabase;
        p.errors << p.problems;
    }
    return p;
}

// Whether everything a plan needs was read (it may still find problems).
bool readWhole(const Plan& p)
{
    // True when the state was read and either nothing failed or only problems were found; false
    // after a connect failure, a failed state read or an exception during the session or
    // permission reads.
    return p.before && (p.code == ExitOk || !p.problems.isEmpty());
}

Plan planOf(Database& db, std::uint8_t code, const Options& o)
{
    // An empty string is success; unreachable keeps the driver's own words for the short plan
    // line.
    const QString error = db.tryConnect();
    if (error.isEmpty())
        return planConnected(db, code, o);
    Plan p;
    p.code = ExitDatabase;
    p.errors << connectFailure(db, error);
    p.unreachable = error;
    return p;
}

QString namesOf(const std::vector<Session>& sessions)
{
    QStringList names;
    for (const Session& s : sessions)
        names << shown(s.user) + QLatin1Char('@') + shown(s.host);
    return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
}

// ", 12 sessions to leave, 1 spared" for the question's lines.
QString sessionsClause(const Plan& p, std::uint8_t code)
{
    // Under "Normal" nobody is asked to leave, so the sessions are counted without being split.
    if (code == 0)
        return QStringLiteral(", %1").arg(plural(p.active(), "session active", "sessions active"));
    QString text = QStringLiteral(", %1").arg(
        plural(int(p.leave.size()), "session to leave", "sessions to leave"));
    if (!p.spared.empty())
        text += QStringLiteral(", %1 spared").arg(p.spared.size());
    return text;
}

// "Production: Normal → Demand, 12 sessions to leave", for the question
// over several entries.
QString planLine(const EntrySpec& spec, const Plan& p, std::uint8_t code)
{
    // An incomplete plan shows the driver's words when it could not connect, else its first error,
    // or an empty text when there is none.
    if (!readWhole(p))
        return QStringLiteral("%1: %2").arg(spec.text, p.unreachable.isEmpty() ? p.errors.value(0)
                                                                               : p.unreachable);
    // "none" when no status row is valid now, instead of a code that was not actually stored.
    QString line =
        QStringLiteral("%1: %2 \u2192 %3")
            .arg(spec.text,
                 p.before->validRows == 0 ? QStringLiteral("none") : shortName(p.before->code),
                 shortName(code));
    if (p.login)
        line += QStringLiteral(" (except user \"%1\")").arg(*p.login);
    line += sessionsClause(p, code);
    if (!p.problems.isEmpty())
        line += QStringLiteral("; ") + p.problems.join(QStringLiteral("; "));
    return line;
}

QJsonArray sessionsArray(const std::vector<Session>& sessions)
{
    QJsonArray list;
    for (const Session& s : sessions)
        list.append(QJsonObject{{QStringLiteral("id"), QJsonValue::fromVariant(s.id)},
                                {QStringLiteral("user"), s.user},
                                {QStringLiteral("host"), s.host},
                                {QStringLiteral("start"), s.start.iso()}});
    return list;
}

QJsonValue optionalBool(const std::optional<bool>& b)
{
    return b ? QJsonValue(*b) : QJsonValue();
}

QJsonObject planJson(const EntrySpec& spec, const Plan& p, std::uint8_t code)
{
    // Built on the status object when the state was read, with server_time removed; without it
    // only the entry and the new_* fields appear.
    QJsonObject out = p.before ? statusJson(spec, *p.before) : entryJson(spec);
    out.remove(QStringLiteral("server_time"));
    out.insert(QStringLiteral("new_code"), code);
    out.insert(QStringLiteral("new_shown"), StatusDisplayText(code));
    out.insert(QStringLiteral("new_excepted_user"),
               p.login && !p.login->isEmpty() ? QJsonValue(*p.login) : QJsonValue());
    if (!p.before)
        return out;
    out.insert(QStringLiteral("sessions_active"), p.active());
    out.insert(QStringLiteral("to_leave"), sessionsArray(p.leave));
    out.insert(QStringLiteral("spared"), sessionsArray(p.spared));
    out.insert(QStringLiteral("may_update_params"), optionalBool(p.mayParams));
    if (code == 0)
        out.insert(QStringLiteral("may_update_packages"), optionalBool(p.mayPackages));
    // True only when the plan found no problem and every read worked.
    out.insert(QStringLiteral("could_change"), p.code == ExitOk);
    return out;
}

// Three cases by row count: 0 rows changes nothing, 1 names the one row, 3 gives "changes all 3
// _Params rows valid now for the status".
QString rowsText(int rows, const char* what)
{
    if (rows == 0)
        return QStringLiteral("no _Params row for the %1 is valid now: the write would change "
                              "nothing")
            .arg(QLatin1String(what));
    if (rows == 1)
        return QStringLiteral("changes the one _Params row valid now for the %1")
            .arg(QLatin1String(what));
    return QStringLiteral("changes all %1 _Params rows valid now for the %2")
        .arg(rows)
        .arg(QLatin1String(what));
}

QString planText(const EntrySpec& spec, const Plan& p, std::uint8_t code)
{
    QString text = shown(describe(spec)) + QLatin1Char('\n');
    // Without a state read the block is the entry line plus the first error, or "failed" when none
    // was collected.
    if (!p.before)
        return text + QStringLiteral("  error:        %1\n")
                          .arg(shown(p.errors.value(0, QStringLiteral("failed"))));
    const StatusState& s = *p.before;
    const auto user = [](const QString& login) {
        return login.isEmpty() ? QStringLiteral("none")
                               : QStringLiteral("\"%1\"").arg(shown(login));
    };
    text +=
        QStringLiteral("  now:          %1, excepted user %2\n")
            .arg(s.validRows == 0 ? QStringLiteral("none (the console reads 0)") : codeText(s.code),
                 user(s.exceptedUser));
    text +=
        QStringLiteral("  would become: %1%2\n")
            .arg(codeText(code),
                 p.login ? QStringLiteral(", excepted user %1").arg(user(*p.login)) : QString());
    if (code == 0)
        text += QStringLiteral("  sessions:     %1, none asked to leave\n")
                    .arg(plural(p.active(), "active", "active"));
    else
        text += QStringLiteral("  sessions:     %1 active, %2 to leave, %3 spared\n")
                    .arg(p.active())
                    .arg(p.leave.size())
                    .arg(p.spared.size());
    // The to-leave and spared lists only matter for a status that asks sessions to leave.
    if (code != 0) {
        text += QStringLiteral("  to leave:     %1\n").arg(namesOf(p.leave));
        text += QStringLiteral("  spared:       %1\n").arg(namesOf(p.spared));
    }
    text += QStringLiteral("  write:        %1\n").arg(rowsText(s.validRows, "status"));
    // The excepted user's row count is shown only when a login would be written.
    if (p.login)
        text += QStringLiteral("                %1\n").arg(rowsText(s.userRows, "excepted user"));
    const auto may = [](const std::optional<bool>& m) {
        return !m ? QStringLiteral("no such table the login can see")
                  : (*m ? QStringLiteral("yes") : QStringLiteral("no"));
    };
    text += QStringLiteral("  may update:   _Params %1").arg(may(p.mayParams));
    if (code == 0)
        text += QStringLiteral(", _Packages %1").arg(may(p.mayPackages));
    text += QLatin1Char('\n');
    text += p.problems.isEmpty() ? QStringLiteral("  could be changed\n")
                                 : QStringLiteral("  could not be changed: %1\n")
                                       .arg(shown(p.problems.join(QStringLiteral("; "))));
    return text;
}

int dryRun(const Options& o, std::uint8_t code)
{
    const Catalogue catalogue(o);
    const std::vector<EntrySpec> specs = entrySpecs(catalogue, o);
    // One entry: its errors go to standard error, the plan to standard output, and the plan's code
    // is the exit code.
    if (!o.several()) {
        Database db(specs.front());
        db.setCollecting(true);
        const Plan p = planOf(db, code, o);
        for (const QString& e : p.errors)
            printError(e);
        if (o.json) {
            QJsonObject out = planJson(db.spec(), p, code);
            out.insert(QStringLiteral("ok"), p.code == ExitOk);
            if (p.code != ExitOk)
                out.insert(QStringLiteral("error"), p.errors.join(QStringLiteral("; ")));
            printJson(out);
        } else {
            printOut(planText(db.spec(), p, code) +
                     QStringLiteral("dry run: nothing was written\n"));
        }
        return p.code;
    }
    SeveralReport report(o);
    QStringList notChangeable;
    // done runs on the calling thread, so notChangeable and report need no locking.
    forEachEntry<Plan>(
        specs, o.parallel, [&](Database& db) { return planOf(db, code, o); },
        [&](const EntrySpec& spec, Plan& p) {
            if (p.code != ExitOk)
                notChangeable << spec.text;
            report.entry(spec, p, planText(spec, p, code), planJson(spec, p, code));
        });
    // The count of entries whose plan found nothing wrong, out of every entry chosen.
    QString summary = QStringLiteral("dry run, nothing written: %1 of %2 could be changed")
                          .arg(specs.size() - size_t(notChangeable.size()))
                          .arg(plural(int(specs.size()), "database", "databases"));
    if (!notChangeable.isEmpty())
        summary += QStringLiteral("; not: %1").arg(entryNames(notChangeable));
    return report.finish(summary);
}

// What set did and found, printed once it is over: the state read back, the
// errors of the writes and what they mean.
struct SetResult : EntryOutcome
{
    std::optional<StatusState> after; // what is stored now, when it could be read
    std::optional<QString> login;
};

// Writes as the console does, status first, then the login. clearFailed before each write makes
// failed() tell about that write alone, and the collected lines are taken after each. The state is
// read back even after a failed write, so the report says what is stored.
SetResult writeStatus(Database& db, std::uint8_t code, const std::optional<QString>& login)
{
    SetResult out;
    out.login = login;
    // The console's workflow after its Yes: the status, then the login.
    db.clearFailed();
    db.dm().SetAppStatus(code);
    const bool statusFailed = db.failed();
    out.errors << db.collectedLines();
    bool userFailed = false;
    if (login) {
        db.clearFailed();
        db.dm().SetExceptedUser(*login);
        userFailed = db.failed();
        out.errors << db.collectedLines();
    }

    StatusState after;
    if (!readCollected(db, after, out.errors)) {
        out.errors << QStringLiteral("what is stored now could not be read back");
        out.code = ExitDatabase;
        return out;
    }
    out.after = after;
    // A failed status write is a database error even when the read-back worked; the state read
    // back still goes into the result.
    if (statusFailed) {
        out.code = ExitDatabase;
        return out;
    }
    // Starts as not confirmed and becomes ok only when no check below applies; only the first
    // mismatch is reported.
    out.code = ExitNotConfirmed;
    if (after.validRows == 0)
        out.errors << QStringLiteral("status not confirmed: no _Params row for the status (group "
                                     "0, code 1) is valid now, so the write changed nothing");
    else if (after.code != code)
        out.errors << QStringLiteral("status not confirmed: wrote %1, read back %2")
                          .arg(code)
                          .arg(after.code);
    else if (userFailed)
        out.errors << QStringLiteral("excepted user not written: the status %1 is stored and "
                                     "committed, and %2 (read back)")
                          .arg(codeText(after.code), userText(after));
    else if (login && after.userRows == 0)
        out.errors << QStringLiteral("excepted user not confirmed: no _Params row for it (group "
                                     "0, code 3) is valid now, so the write changed nothing");
    else if (login && after.exceptedUser != *login)
        out.errors << QStringLiteral("excepted user not confirmed: wrote \"%1\", read back \"%2\"")
                          .arg(*login, after.exceptedUser);
    else
        out.code = ExitOk;
    return out;
}

// Connects, reads what the login depends on, writes and reads back.
SetResult setOf(Database& db, std::uint8_t code, const Options& o)
{
    // The login fallback is taken from the state read on this connection just before the write.
    const StatusResult read = readStatusOf(db);
    if (!read.state) {
        SetResult r;
        r.code = read.code;
        r.errors = read.errors;
        return r;
    }
    return writeStatus(db, code, loginFor(code, o, *read.state));
}

QJsonObject setJson(const EntrySpec& spec, const SetResult& r, std::uint8_t code)
{
    QJsonObject out = r.after ? statusJson(spec, *r.after) : entryJson(spec);
    out.insert(QStringLiteral("written_code"), code);
    if (r.login)
        out.insert(QStringLiteral("written_excepted_user"),
                   r.login->isEmpty() ? QJsonValue() : QJsonValue(*r.login));
    return out;
}

int setOne(const Options& o, std::uint8_t code, const EntrySpec& spec)
{
    Database db(spec);
    db.setCollecting(true);
    const QString error = db.tryConnect();
    if (!error.isEmpty()) {
        printError(connectFailure(db, error));
        return ExitDatabase;
    }
    SetResult r;
    // Without --yes the plan on this same connection builds the question, and the login it shows
    // is the one written.
    if (!o.yes) {
        const Plan p = planConnected(db, code, o);
        if (!readWhole(p)) {
            for (const QString& e : p.errors)
                printError(e);
            return ExitDatabase;
        }
        // The whole question line, including the entry's description and the login, goes through
        // shown().
        printErr(shown(QStringLiteral("%1: from %2 to %3%4%5%6")
                           .arg(db.describe(),
                                p.before->validRows == 0 ? QStringLiteral("none")
                                                         : codeText(p.before->code),
                                codeText(code),
                                p.login ? QStringLiteral(" except user \"%1\"").arg(*p.login)
                                        : QString(),
                                sessionsClause(p, code),
                                p.problems.isEmpty() ? QString()
                                                     : QStringLiteral("; ") +
                                                           p.problems.join(QStringLiteral("; ")))) +
                 QLatin1Char('\n'));
        if (!confirmed()) {
            printError(QStringLiteral("status not changed"));
            // A refused question ends with the usage code and writes nothing.
            return ExitUsage;
        }
        r = writeStatus(db, code, p.login);
    } else {
        StatusState before;
        QStringList errors;
        if (!readCollected(db, before, errors)) {
            for (const QString& e : errors)
                printError(e);
            return ExitDatabase;
        }
        r = writeStatus(db, code, loginFor(code, o, before));
    }
    // Output only appears when the state could be read back; the errors follow it on standard
    // error.
    if (o.json) {
        if (r.after) {
            QJsonObject out = setJson(db.spec(), r, code);
            out.insert(QStringLiteral("ok"), r.code == ExitOk);
            if (r.code != ExitOk)
                out.insert(QStringLiteral("error"), r.errors.join(QStringLiteral("; ")));
            printJson(out);
        }
    } else if (r.after) {
        printOut(statusText(db.spec(), *r.after));
    }
    for (const QString& e : r.errors)
        printError(e);
    return r.code;
}

int setSeveral(const Options& o, std::uint8_t code, const std::vector<EntrySpec>& specs)
{
    // Every plan is printed together on standard error before one question for all. The write pass
    // opens new connections, so entries unreachable while planning are tried again.
    if (!o.yes) {
        // The plan of every entry first, then one question for all.
        QString plan;
        forEachEntry<Plan>(
            specs, o.parallel, [&](Database& db) { return planOf(db, code, o); },
            [&](const EntrySpec& spec, Plan& p) {
                plan += shown(planLine(spec, p, code)) + QLatin1Char('\n');
            });
        printErr(plan);
        if (!confirmed()) {
            printError(QStringLiteral("status not changed"));
            return ExitUsage;
        }
    }
    SeveralReport report(o);
    QStringList changed, unconfirmed, unchanged;
    forEachEntry<SetResult>(
        specs, o.parallel, [&](Database& db) { return setOf(db, code, o); },
        [&](const EntrySpec& spec, SetResult& r) {
            (r.code == ExitOk             ? changed
             : r.code == ExitNotConfirmed ? unconfirmed
                                          : unchanged)
                << spec.text;
            // Without a state read back, the block holds the entry's number and text and its first
            // error.
            const QString block =
                r.after ? statusText(spec, *r.after)
                        : QStringLiteral("entry:         %1 %2\nerror:         %3\n")
                              .arg(QString::number(spec.info.Number), shown(spec.text),
                                   shown(r.errors.value(0, QStringLiteral("failed"))));
            report.entry(spec, r, block, setJson(spec, r, code));
        });
    QStringList parts;
    if (!changed.isEmpty())
        parts << QStringLiteral("changed: %1").arg(entryNames(changed));
    if (!unconfirmed.isEmpty())
        parts << QStringLiteral("not confirmed: %1").arg(entryNames(unconfirmed));
    if (!unchanged.isEmpty())
        parts << QStringLiteral("not changed: %1").arg(entryNames(unchanged));
    return report.finish(QStringLiteral("%1 set to %2; %3")
                             .arg(plural(int(specs.size()), "database", "databases"),
                                  codeText(code), parts.join(QStringLiteral("; "))));
}

} // namespace

int cmdSet(const Options& o)
{
    const std::uint8_t code = statusCode(o.statusName);
    // The dry run comes before the terminal check, so it needs neither a terminal nor --yes.
    if (o.dryRun)
        return dryRun(o, code);
    // Without --yes and without a terminal on standard input, nothing is read or written; the
    // Failure carries the usage code.
    if (!o.yes && !isatty(STDIN_FILENO))
        throw Failure{QStringLiteral("not asking without a terminal: give --yes to change the "
                                     "status"),
                      ExitUsage};
    const Catalogue catalogue(o);
    const std::vector<EntrySpec> specs = entrySpecs(catalogue, o);
    if (!o.several())
        return setOne(o, code, specs.front());
    return setSeveral(o, code, specs);
}

} // namespace kxstatus
