// status, set and sessions, and the program's frame.
#include "Commands.h"

#include "Database.h"
#include "Output.h"
#include "kxUtils.h"

#include <tk/Error.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <optional>
#include <unistd.h>

namespace kxstatus {

namespace {

QString plural(int n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

QString statusText(const Database& db, const StatusState& s)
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
    QString user = shown(s.exceptedUser);
    if (user.isEmpty())
        user = s.userRows == 0 ? QStringLiteral("(none; no _Params row valid now)")
                               : QStringLiteral("(none)");
    return QStringLiteral("entry:         %1 %2\n"
                          "status:        %3\n"
                          "shown as:      %4\n"
                          "excepted user: %5\n"
                          "server time:   %6\n")
        .arg(QString::number(db.entryNumber()), shown(db.entryText()), code,
             StatusDisplayText(s.code), user, s.serverTime.human());
}

QJsonObject entryJson(const Database& db)
{
    return {{QStringLiteral("entry"), db.entryNumber()},
            {QStringLiteral("entry_text"), db.entryText()}};
}

QJsonObject statusJson(const Database& db, const StatusState& s)
{
    QJsonObject out = entryJson(db);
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

QString codeText(std::uint8_t code)
{
    return QStringLiteral("\"%1\" (%2)").arg(StatusDisplayText(code)).arg(code);
}

QString userText(const StatusState& s)
{
    if (s.userRows == 0)
        return QStringLiteral("no excepted user row is valid now");
    if (s.exceptedUser.isEmpty())
        return QStringLiteral("no excepted user is stored");
    return QStringLiteral("the excepted user is \"%1\"").arg(s.exceptedUser);
}

// Asks on the terminal; true for y or yes.
bool confirmed()
{
    printErr(QStringLiteral("Do you really want to change status? [y/N] "));
    char line[256] = {};
    if (!std::fgets(line, sizeof line, stdin))
        return false;
    const QString answer = QString::fromLocal8Bit(line).trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes");
}

// The reads of the data module and the server's time, with their errors
// collected; false when any of them failed.
bool readCollected(Database& db, StatusState& s, QStringList& errors)
{
    db.clearFailed();
    try {
        s = db.readStatus();
    } catch (const std::exception& e) {
        errors << db.collectedLines() << tk::exceptionText(e);
        return false;
    }
    errors << db.collectedLines();
    return !db.failed();
}

// What set did and found, printed once it is over: the state read back, the
// errors of the writes and what they mean.
struct SetOutcome
{
    int code = ExitOk;
    std::optional<StatusState> after; // what is stored now, when it could be read
    QStringList errors;
};

SetOutcome writeStatus(Database& db, std::uint8_t code, const std::optional<QString>& login)
{
    SetOutcome out;
    db.setCollecting(true);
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
    if (statusFailed) {
        out.code = ExitDatabase;
        return out;
    }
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

} // namespace

int cmdStatus(const Options& o)
{
    Database db(o);
    db.connect();
    const StatusState s = db.readStatus();
    if (db.failed())
        return ExitDatabase;
    if (o.json)
        printJson(statusJson(db, s));
    else
        printOut(statusText(db, s));
    return ExitOk;
}

int cmdSet(const Options& o)
{
    const std::uint8_t code = statusCode(o.statusName);
    const bool except = code == 21 || code == 22;
    if (!o.yes && !isatty(STDIN_FILENO))
        throw Failure{QStringLiteral("not asking without a terminal: give --yes to change the "
                                     "status"),
                      ExitUsage};

    Database db(o);
    db.connect();
    const StatusState before = db.readStatus();
    if (db.failed())
        return ExitDatabase;
    // The console offers the login it shows, else "kxadmin".
    std::optional<QString> login;
    if (except)
        login = o.user ? *o.user
                       : (before.exceptedUser.isEmpty() ? QStringLiteral("kxadmin")
                                                        : before.exceptedUser);
    if (!o.yes) {
        printErr(
            shown(QStringLiteral("%1: from %2 to %3%4")
                      .arg(db.describe(),
                           before.validRows == 0 ? QStringLiteral("none") : codeText(before.code),
                           codeText(code),
                           login ? QStringLiteral(" except user \"%1\"").arg(*login) : QString())) +
            QLatin1Char('\n'));
        if (!confirmed()) {
            printError(QStringLiteral("status not changed"));
            return ExitUsage;
        }
    }

    const SetOutcome out = writeStatus(db, code, login);
    if (out.after)
        printOut(statusText(db, *out.after));
    for (const QString& e : out.errors)
        printError(e);
    return out.code;
}

int cmdSessions(const Options& o)
{
    Database db(o);
    db.connect();
    const std::vector<Session> sessions = db.readSessions();
    if (o.json) {
        QJsonArray list;
        for (const Session& s : sessions)
            list.append(QJsonObject{{QStringLiteral("id"), QJsonValue::fromVariant(s.id)},
                                    {QStringLiteral("user"), s.user},
                                    {QStringLiteral("host"), s.host},
                                    {QStringLiteral("start"), s.start.iso()}});
        QJsonObject out = entryJson(db);
        out.insert(QStringLiteral("sessions"), list);
        printJson(out);
        return ExitOk;
    }
    if (sessions.empty()) {
        printOut(QStringLiteral("no sessions active\n"));
        return ExitOk;
    }
    QList<QStringList> rows = {{QStringLiteral("ID"), QStringLiteral("User"),
                                QStringLiteral("Host"), QStringLiteral("Started")}};
    for (const Session& s : sessions)
        rows.append({shown(s.id.toString()), shown(s.user), shown(s.host), s.start.human()});
    QList<qsizetype> widths(4, 0);
    for (const QStringList& r : rows)
        for (int c = 0; c < 4; ++c)
            widths[c] = std::max(widths[c], r[c].size());
    QString text;
    for (const QStringList& r : rows) {
        QString line;
        for (int c = 0; c < 4; ++c)
            line += c < 3 ? r[c].leftJustified(widths[c] + 2) : r[c];
        text += line.trimmed() + QLatin1Char('\n');
    }
    text += plural(int(sessions.size()), "session active\n", "sessions active\n");
    printOut(text);
    return ExitOk;
}

int run(const QStringList& args)
{
    try {
        const Options o = parseArguments(args);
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
