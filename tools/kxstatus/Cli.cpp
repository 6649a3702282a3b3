// The command line: options, help texts and the one-line error output.
#include "Cli.h"

#include "Output.h"

#include <tk/System.h>

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace kxstatus {

namespace {

const char* const kGeneralHelp = R"~(usage: kxstatus [--ini FILE] [--db N|TEXT] COMMAND [OPTIONS]

The application status of the KX client applications from the command line:
the console's catalogue, statements and display, for scripts and terminals.

Commands:
  status [--json]        the stored status, what the console shows for it,
                         the excepted user and the server's time
  set STATUS [--user LOGIN] [--yes]
                         change the status: normal, demand, terminate,
                         demand-except or terminate-except
  sessions [--json]      the active sessions, latest start first
  wait [--timeout S] [--interval S] [--ignore LOGIN]...
                         wait until no session is active any more
  check [--all] [--json] whether the console can work with the database
  help [COMMAND]         this text, or the help of one command

Catalogue (every command):
  --ini FILE     read FILE instead of DB.ini beside the kxstatus executable
                 (its real folder, also when kxstatus is started through a
                 link, for example /usr/bin/kxstatus)
  --db N|TEXT    entry number N, or the entry whose display text is TEXT
                 (a number that is one entry's number and another's text
                 is ambiguous; #N is always entry number N); without it,
                 the catalogue's default entry

Exit codes:
  0  success
  1  usage error, or the change was not confirmed at the question
  2  connection or database error, a check that did not pass, or output
     that could not be written
  3  wait timed out with sessions still active
  4  set read back something other than what it wrote
  130, 143  wait ended by SIGINT (Ctrl-C) or SIGTERM

kxstatus reads DB.ini and never writes it, and it shows no password. Errors
go to standard error, one line each, with control characters of texts from
the database shown as \xHH. "--" ends the options. "kxstatus COMMAND --help"
tells more.
)~";

const char* const kStatusHelp = R"~(usage: kxstatus status [--json] [--ini FILE] [--db N|TEXT]

The stored application status (group 0, code 1 of _Params, the row valid
now), what the console shows for it, the excepted user login (group 0,
code 3) and the server's time.

The console shows a code by its low 8 bits modulo 100: 0 "Normal",
11 "Demand", 12 "Terminate with timeout", 21 "Demand to terminate except
user:", 22 "Terminate with timeout except user:" (so 100 shows "Normal" and
111 "Demand"); any other code presses no button and is shown here as
"no button (code N)". With no row valid now the console reads 0.

  --json   one JSON object: entry, entry_text, code (null when no row is
           valid now), valid_rows, shown, excepted_user (null when none),
           excepted_user_valid_rows, server_time (the server's local time,
           ISO 8601 without a zone: the server tells none)

Exit 0, or 2 when the database cannot be reached or read.
)~";

const char* const kSetHelp =
    R"~(usage: kxstatus set STATUS [--user LOGIN] [--yes] [--ini FILE] [--db N|TEXT]

Writes the application status as the console's buttons do, with the same
statements and commits in the same order, then reads the state back and
prints it. STATUS is one of:

  normal             0  "Normal"; also clears every package flag
  demand            11  "Demand"
  terminate         12  "Terminate with timeout"
  demand-except     21  "Demand to terminate except user:"
  terminate-except  22  "Terminate with timeout except user:"

The two "-except" statuses also store the excepted user login: LOGIN from
--user, else the login stored now, else "kxadmin".

  --user LOGIN   the excepted user login (only with an "-except" status; at
                 most 255 characters; an empty LOGIN stores none)
  --yes          change without asking

On a terminal, set asks "Do you really want to change status? [y/N]" and
changes nothing unless the answer is y or yes. Without a terminal it refuses
to change anything unless --yes is given.

LOGIN is checked before anything is written: a login the excepted user
column cannot hold (a character outside Western, Windows-1252, or a control
character) is a usage error.

Exit 0 when the state read back is what was written; 1 for a usage error or
a change not confirmed; 2 for a connection or database error; 4 when the
state read back differs, for example when no _Params row is valid now for
the status, so that the write changed nothing, or when the status was
stored and the excepted user's write then failed (set says what is stored).
)~";

const char* const kSessionsHelp = R"~(usage: kxstatus sessions [--json] [--ini FILE] [--db N|TEXT]

The active sessions of the client applications as the console lists them:
those whose last sign of life lies less than 70 s before the server's time,
latest start first.

  --json   one JSON object: entry, entry_text and sessions, an array of
           objects with id, user, host and start (the server's local time,
           ISO 8601 without a zone)

Exit 0, or 2 when the database cannot be reached or read.
)~";

const char* const kWaitHelp =
    R"~(usage: kxstatus wait [--timeout SECONDS] [--interval SECONDS] [--ignore LOGIN]...
                     [--ini FILE] [--db N|TEXT]

Polls the active sessions (the console's sessions list) until none is left
but those of ignored logins. A session is active while its last sign of life
lies less than 70 s before the server's time: a session whose application
ended without removing it, or stopped answering, leaves the list 70 s after
its last sign of life.

  --timeout SECONDS    give up after SECONDS; default: no limit
  --interval SECONDS   time between two polls, at least 1 (default 5)
  --ignore LOGIN       do not wait for the sessions of LOGIN, compared without
                       regard to letter case (repeatable). Default: the stored
                       excepted user while the stored status is an "-except"
                       one, nobody otherwise.

A poll that fails (a lost connection, a deadlock, a server error, no reply
within the interval, at least 5 s and at most 30 s) does not end the wait:
the next poll connects again if need be, and the progress shows the last
failure, until the timeout.

Progress goes to standard error: on a terminal one line updated in place,
for example "3 sessions still active: anna@PC-ANNA, ..., 41 s"; otherwise a
line whenever the sessions still active or the failure change.

Exit 0 when no session is left. At the timeout: 3 when the last poll that
succeeded still saw sessions, 2 when no poll succeeded in the last interval
(the state is unknown). 2 also when the first connection fails. 130 on
SIGINT (Ctrl-C), 143 on SIGTERM.
)~";

const char* const kCheckHelp = R"~(usage: kxstatus check [--all] [--json] [--ini FILE] [--db N|TEXT]

Checks that the console can work with the database of the chosen entry, or
of every entry with --all, and prints one line per finding:

  connect                   the server accepts the entry's login
  transport                 what the connection encrypts: "encrypted, server
                            verified (CA FILE)", "encrypted, server not
                            verified", "login only encrypted, ..." or, with
                            a warning, "not encrypted" (the login, password
                            included, went in clear). Told from the entry's
                            Encrypt and CAFile and the server's
                            sys.dm_exec_connections where the login may read
                            it; else, for an entry that only requests
                            encryption, by a second connection that
                            requires it.
  table _Params, table _AppSessions, table _Packages
                            the table exists with the columns the console
                            uses, of usable types
  status row (0,1)          exactly one _Params row valid now for group 0,
                            code 1 (none: a status write would change
                            nothing; several: a write changes all of them)
  excepted user row (0,3)   the same for group 0, code 3
  may update _Params, may update _Packages
                            the login holds the UPDATE permission on the
                            table (HAS_PERMS_BY_NAME: nothing is written)

Tables and columns are looked up by their exact names in
INFORMATION_SCHEMA.COLUMNS. An entry that cannot be reached fails connect;
its other checks are not run and counted as such.

  --all   every entry of the catalogue (not with --db)
  --json  one JSON object: entries (each with entry, entry_text and checks,
          each check with check, result "pass", "warn" or "fail", detail,
          and for transport: encryption "session", "login",
          "login_or_session", "none" or "unknown", server_verified, encrypt,
          ca_file, encrypt_option; and not_run), checks, failed, not_run
          and warnings

Exit 0 only when every check passes (a warning passes), 2 otherwise.
)~";

struct CommandInfo
{
    const char* help;
    QSet<QString> options; // besides --ini, --db and --help
};

const QHash<QString, CommandInfo>& commands()
{
    static const QHash<QString, CommandInfo> infos = {
        {QStringLiteral("status"), {kStatusHelp, {QStringLiteral("json")}}},
        {QStringLiteral("set"), {kSetHelp, {QStringLiteral("user"), QStringLiteral("yes")}}},
        {QStringLiteral("sessions"), {kSessionsHelp, {QStringLiteral("json")}}},
        {QStringLiteral("wait"),
         {kWaitHelp,
          {QStringLiteral("timeout"), QStringLiteral("interval"), QStringLiteral("ignore")}}},
        {QStringLiteral("check"), {kCheckHelp, {QStringLiteral("all"), QStringLiteral("json")}}},
    };
    return infos;
}

const QSet<QString> kValued = {QStringLiteral("ini"),      QStringLiteral("db"),
                               QStringLiteral("user"),     QStringLiteral("timeout"),
                               QStringLiteral("interval"), QStringLiteral("ignore")};
const QSet<QString> kFlags = {QStringLiteral("json"), QStringLiteral("yes"), QStringLiteral("all")};

[[noreturn]] void usage(const QString& message)
{
    throw Failure{message, ExitUsage};
}

struct StatusName
{
    const char* name;
    std::uint8_t code;
};

const StatusName kStatusNames[] = {{"normal", 0},
                                   {"demand", 11},
                                   {"terminate", 12},
                                   {"demand-except", 21},
                                   {"terminate-except", 22}};

// The longest login the console's input dialog takes.
constexpr qsizetype kMaxLogin = 255;

double seconds(const QString& option, const QString& text, double min, bool minIncluded)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < min || (!minIncluded && v == min) || v > 31 * 86400.0)
        usage(QStringLiteral("--%1 takes a number of seconds %2 %3, not \"%4\"")
                  .arg(option, minIncluded ? QStringLiteral("from") : QStringLiteral("above"))
                  .arg(min)
                  .arg(text));
    return v;
}

} // namespace

Options parseArguments(const QStringList& args)
{
    Options o;
    QStringList positional;
    QHash<QString, QString> values;
    QSet<QString> given;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (optionsEnded) {
            positional << a;
            continue;
        }
        // "--" ends the options: what follows is taken as it is.
        if (a == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.help = true;
            continue;
        }
        if (!a.startsWith(QLatin1String("--"))) {
            if (a.startsWith(QLatin1Char('-')) && a.size() > 1)
                usage(QStringLiteral("unknown option %1").arg(a));
            positional << a;
            continue;
        }
        QString name = a.mid(2);
        std::optional<QString> inlineValue;
        if (const qsizetype eq = name.indexOf(QLatin1Char('=')); eq >= 0) {
            inlineValue = name.mid(eq + 1);
            name.truncate(eq);
        }
        if (kFlags.contains(name)) {
            if (inlineValue)
                usage(QStringLiteral("option --%1 takes no value").arg(name));
        } else if (kValued.contains(name)) {
            if (!inlineValue) {
                if (i + 1 >= args.size())
                    usage(QStringLiteral("option --%1 needs a value").arg(name));
                inlineValue = args[++i];
            }
            if (name == QLatin1String("ignore"))
                o.ignore << *inlineValue;
            else
                values.insert(name, *inlineValue);
        } else {
            usage(QStringLiteral("unknown option --%1").arg(name));
        }
        if (given.contains(name) && name != QLatin1String("ignore"))
            usage(QStringLiteral("option --%1 given twice").arg(name));
        given.insert(name);
    }

    if (!positional.isEmpty()) {
        o.command = positional.takeFirst();
        if (o.command == QLatin1String("help")) {
            o.help = true;
            o.command = positional.isEmpty() ? QString() : positional.takeFirst();
        }
    }
    if (!o.command.isEmpty() && !commands().contains(o.command))
        usage(QStringLiteral("unknown command \"%1\" (commands: status, set, sessions, wait, "
                             "check)")
                  .arg(o.command));
    if (o.help)
        return o;
    if (o.command.isEmpty())
        usage(QStringLiteral("no command given (see kxstatus --help)"));

    const CommandInfo& info = commands()[o.command];
    for (const QString& name : given) {
        if (name != QLatin1String("ini") && name != QLatin1String("db") &&
            !info.options.contains(name))
            usage(QStringLiteral("option --%1 does not apply to %2 (see kxstatus %2 --help)")
                      .arg(name, o.command));
    }
    if (o.command == QLatin1String("set")) {
        if (positional.isEmpty())
            usage(QStringLiteral("set needs a STATUS: normal, demand, terminate, demand-except "
                                 "or terminate-except"));
        o.statusName = positional.takeFirst();
        statusCode(o.statusName);
    }
    if (!positional.isEmpty())
        usage(QStringLiteral("unexpected argument \"%1\" (see kxstatus %2 --help)")
                  .arg(positional.first(), o.command));

    o.iniPath = values.value(QStringLiteral("ini"));
    if (given.contains(QStringLiteral("ini")) && o.iniPath.isEmpty())
        usage(QStringLiteral("--ini needs a file name"));
    if (values.contains(QStringLiteral("db")))
        o.db = values.value(QStringLiteral("db"));
    o.json = given.contains(QStringLiteral("json"));
    o.yes = given.contains(QStringLiteral("yes"));
    o.all = given.contains(QStringLiteral("all"));
    if (o.all && o.db)
        usage(QStringLiteral("check takes either --all or --db, not both"));
    if (values.contains(QStringLiteral("user"))) {
        o.user = values.value(QStringLiteral("user"));
        const std::uint8_t code = statusCode(o.statusName);
        if (code != 21 && code != 22)
            usage(QStringLiteral("--user goes with demand-except and terminate-except only"));
        if (o.user->size() > kMaxLogin)
            usage(QStringLiteral("--user LOGIN has %1 characters; at most %2 are stored")
                      .arg(o.user->size())
                      .arg(kMaxLogin));
        // The console's one-line login field takes no control character.
        for (const QChar c : *o.user)
            if (c.category() == QChar::Other_Control)
                usage(QStringLiteral("--user LOGIN holds the control character U+%1, which the "
                                     "console's login field cannot hold")
                          .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0')));
        // The login column holds the single-byte code page: a character
        // outside it would be stored as "?" after the status was written.
        const QString outside = tk::firstOutsideWindows1252(*o.user);
        if (!outside.isEmpty())
            usage(QStringLiteral("--user LOGIN holds \"%1\" (U+%2), which the excepted user "
                                 "column (Western, Windows-1252) cannot hold")
                      .arg(shown(outside), QString::number(outside.toUcs4().value(0), 16)
                                               .toUpper()
                                               .rightJustified(4, u'0')));
    }
    if (values.contains(QStringLiteral("timeout")))
        o.timeout =
            seconds(QStringLiteral("timeout"), values.value(QStringLiteral("timeout")), 0, true);
    if (values.contains(QStringLiteral("interval")))
        o.interval =
            seconds(QStringLiteral("interval"), values.value(QStringLiteral("interval")), 1, true);
    return o;
}

std::uint8_t statusCode(const QString& name)
{
    for (const StatusName& s : kStatusNames)
        if (name == QLatin1String(s.name))
            return s.code;
    usage(QStringLiteral("unknown status \"%1\" (normal, demand, terminate, demand-except, "
                         "terminate-except)")
              .arg(name));
}

QString helpText(const QString& command)
{
    if (command.isEmpty())
        return QString::fromUtf8(kGeneralHelp);
    return QString::fromUtf8(commands()[command].help);
}

} // namespace kxstatus
