// The help texts of the program and of each command.
#include "Cli.h"

namespace kxstatus {

namespace {

// The program's help, returned for any command helpText does not know, including an empty one. A
// raw string with the ~ delimiter keeps quotes, parentheses and the backslash of \xHH literal. Its
// paragraph on several entries describes what runInOrder and SeveralReport produce: blocks in
// catalogue order whatever order the jobs finish in, one summary line, or one JSON array whose
// objects carry "ok" and, on failure, "error".
const char* const kGeneralHelp = R"~(usage: kxstatus [--ini FILE] [--db N|TEXT] COMMAND [OPTIONS]
       kxstatus [--ini FILE] (--db N|TEXT --db N|TEXT... | --all) [--parallel K]
                COMMAND [OPTIONS]

The application status of the KX client applications from the command line:
the console's catalogue, statements and display, for scripts and terminals.

Commands:
  status [--json]        the stored status, what the console shows for it,
                         the excepted user and the server's time
  set STATUS [--user LOGIN] [--yes] [--dry-run] [--json]
                         change the status: normal, demand, terminate,
                         demand-except or terminate-except
  sessions [--json]      the active sessions, latest start first
  wait [--timeout S] [--interval S] [--ignore LOGIN]... [--json]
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
                 the catalogue's default entry. Given more than once: each
                 of those entries
  --all          every entry of the catalogue (not with --db)
  --parallel K   with several entries, work on at most K of them at once,
                 each on its own connection (1 to 64, default 8)

Several entries (--all, or --db more than once): one block or row per entry
in the catalogue's order, whatever order they finish in, then a one-line
summary; with --json an array of the one-entry objects, each with "ok" and,
when it failed, "error". An entry that cannot be reached never stops the
others. The exit code is the worst of the entries': 2 above 4 above 3
above 0.

Every status or excepted-user write, also the console's, is recorded in the
system journal: journalctl -t kx-appstatus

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

// The display rule given here works on the low 8 bits, then modulo 100: 355 has low bits 99, which
// presses no button, while 612 has low bits 100, which shows "Normal". An entry with no valid row
// is shown by Set.cpp's plan as "none (the console reads 0)".
const char* const kStatusHelp =
    R"~(usage: kxstatus status [--json] [--ini FILE] [--db N|TEXT | --all]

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

// This text has to follow Set.cpp. The codes 21 and 22 are the ones spares() treats as "-except".
// The login fallback (--user, then the stored login, then "kxadmin") is the order loginFor uses.
// The question wording is the one confirmed() prints. The refusal without a terminal is cmdSet's
// isatty check. The exit-4 cases are writeStatus's not-confirmed branches. The arrow in the plan
// example is non-ASCII, which is one reason helpText decodes these texts as UTF-8.
const char* const kSetHelp =
    R"~(usage: kxstatus set STATUS [--user LOGIN] [--yes] [--dry-run] [--json]
                    [--ini FILE] [--db N|TEXT | --all] [--parallel K]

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
  --dry-run      change nothing: show for each entry the status stored now
                 and what it would become, the sessions active, which of
                 them would be asked to leave and which are spared (the
                 excepted user's), and whether the write would change no
                 row (none valid now) or several. Nothing is written or
                 locked: the right to update is asked with HAS_PERMS_BY_NAME.
                 Exit 0 when every entry could be changed, 2 otherwise
  --json         the state read back as status --json gives it, with
                 written_code, written_excepted_user, ok and error

On a terminal, set shows the plan ("Production: Normal → Demand, 12
sessions to leave") and asks "Do you really want to change status? [y/N]";
it changes nothing unless the answer is y or yes. Without a terminal it
refuses to change anything unless --yes is given.

LOGIN is checked before anything is written: a login the excepted user
column cannot hold (a character outside Western, Windows-1252, or a control
character) is a usage error.

Exit 0 when the state read back is what was written; 1 for a usage error or
a change not confirmed; 2 for a connection or database error; 4 when the
state read back differs, for example when no _Params row is valid now for
the status, so that the write changed nothing, or when the status was
stored and the excepted user's write then failed (set says what is stored).
With several entries every reachable one is changed and read back, and the
summary names the entries changed and those not.
)~";

// The help of the sessions command: the 70-second liveness window, the order and the JSON fields
// of each session.
const char* const kSessionsHelp =
    R"~(usage: kxstatus sessions [--json] [--ini FILE] [--db N|TEXT | --all]

The active sessions of the client applications as the console lists them:
those whose last sign of life lies less than 70 s before the server's time,
latest start first.

  --json   one JSON object: entry, entry_text and sessions, an array of
           objects with id, user, host and start (the server's local time,
           ISO 8601 without a zone)

Exit 0, or 2 when the database cannot be reached or read.
)~";

// The exit codes 130 and 143 follow the shell's convention of 128 plus the signal number (SIGINT
// 2, SIGTERM 15). The progress examples show the single-entry line and the combined line over
// several entries.
const char* const kWaitHelp =
    R"~(usage: kxstatus wait [--timeout SECONDS] [--interval SECONDS] [--ignore LOGIN]...
                     [--json] [--ini FILE] [--db N|TEXT | --all] [--parallel K]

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
  --json               at the end, one JSON object: entry, entry_text, ok,
                       outcome (drained, timed_out or unknown), seconds,
                       sessions still active (user, host), ignored, error

A poll that fails (a lost connection, a deadlock, a server error, no reply
within the interval, at least 5 s and at most 30 s) does not end the wait:
the next poll connects again if need be, and the progress shows the last
failure, until the timeout.

Progress goes to standard error: on a terminal one line updated in place,
for example "3 sessions still active: anna@PC-ANNA, ..., 41 s"; otherwise a
line whenever the sessions still active or the failure change. Over several
entries one line for all, "3 databases, 17 sessions: Production 12, Test 5;
41 s"; each entry is done once it has drained, and the wait ends when all
are (each poll of several entries connects afresh).

Exit 0 when no session is left. At the timeout: 3 when the last poll that
succeeded still saw sessions, 2 when no poll succeeded in the last interval
(the state is unknown). 2 also when the first connection fails. 130 on
SIGINT (Ctrl-C), 143 on SIGTERM.
)~";

// The findings are listed in the order the text gives them. The transport paragraph separates
// encryption of the session, of the login only, or of neither, and the JSON fields it names belong
// to that check alone.
const char* const kCheckHelp =
    R"~(usage: kxstatus check [--all] [--json] [--ini FILE] [--db N|TEXT] [--parallel K]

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

  --all    every entry of the catalogue (not with --db)
  --json   one JSON object: entry, entry_text, ok, checks (each with check,
           result "pass", "warn" or "fail", detail, and for transport:
           encryption "session", "login", "login_or_session", "none" or
           "unknown", server_verified, encrypt, ca_file, encrypt_option),
           not_run, and error when a check failed; over several entries an
           array of such objects

Exit 0 only when every check passes (a warning passes), 2 otherwise.
)~";

} // namespace

// Exact, case-sensitive comparison: "Status" or an unknown name falls through to the general help
// rather than failing. fromUtf8 keeps the non-ASCII characters of the texts, such as set's arrow,
// which a Latin-1 decoding would garble.
QString helpText(const QString& command)
{
    if (command == QLatin1String("status"))
        return QString::fromUtf8(kStatusHelp);
    if (command == QLatin1String("set"))
        return QString::fromUtf8(kSetHelp);
    if (command == QLatin1String("sessions"))
        return QString::fromUtf8(kSessionsHelp);
    if (command == QLatin1String("wait"))
        return QString::fromUtf8(kWaitHelp);
    if (command == QLatin1String("check"))
        return QString::fromUtf8(kCheckHelp);
    return QString::fromUtf8(kGeneralHelp);
}

} // namespace kxstatus
