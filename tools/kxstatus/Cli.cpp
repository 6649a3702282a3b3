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

// The options of each command besides the catalogue's, --json and --help.
const QHash<QString, QSet<QString>>& commandOptions()
{
    // Each command lists its own options here. A name missing from this hash is an unknown
    // command, so a new command needs an entry even when it has no options.
    static const QHash<QString, QSet<QString>> options = {
        {QStringLiteral("status"), {}},
        {QStringLiteral("set"),
         {QStringLiteral("user"), QStringLiteral("yes"), QStringLiteral("dry-run")}},
        {QStringLiteral("sessions"), {}},
        {QStringLiteral("wait"),
         {QStringLiteral("timeout"), QStringLiteral("interval"), QStringLiteral("ignore")}},
        {QStringLiteral("check"), {}},
    };
    return options;
}

// Options every command takes.
const QSet<QString> kGlobal = {QStringLiteral("ini"), QStringLiteral("db"), QStringLiteral("all"),
                               QStringLiteral("parallel"), QStringLiteral("json")};
// Options that may be given more than once.
const QSet<QString> kRepeatable = {QStringLiteral("db"), QStringLiteral("ignore")};

// These options take a value, either after = or as the next argument.
const QSet<QString> kValued = {QStringLiteral("ini"),      QStringLiteral("db"),
                               QStringLiteral("user"),     QStringLiteral("timeout"),
                               QStringLiteral("interval"), QStringLiteral("ignore"),
                               QStringLiteral("parallel")};
// complete-entries is a flag found in neither kGlobal nor any command's set; it is accepted only
// because parseArguments returns before that check.
const QSet<QString> kFlags = {QStringLiteral("json"), QStringLiteral("yes"), QStringLiteral("all"),
                              QStringLiteral("dry-run"), QStringLiteral("complete-entries")};

// Every usage error leaves through this throw, so parseArguments never returns Options that failed
// a check.
[[noreturn]] void usage(const QString& message)
{
    throw Failure{message, ExitUsage};
}

struct StatusName
{
    const char* name;
    std::uint8_t code;
};

// These are the names set accepts, with the code statusCode returns for each.
const StatusName kStatusNames[] = {{"normal", 0},
                                   {"demand", 11},
                                   {"terminate", 12},
                                   {"demand-except", 21},
                                   {"terminate-except", 22}};

// The longest login the console's input dialog takes.
constexpr qsizetype kMaxLogin = 255;

// min itself is accepted only with minIncluded, and the upper bound is 31 days (2678400 s). NaN
// and infinity fail isfinite, so --interval 0.5 fails while --timeout 0 passes.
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
            // A lone "-" is taken as positional. Anything else starting with '-' is refused, since
            // -h is the only short option.
            if (a.startsWith(QLatin1Char('-')) && a.size() > 1)
                usage(QStringLiteral("unknown option %1").arg(a));
            positional << a;
            continue;
        }
        QString name = a.mid(2);
        std::optional<QString> inlineValue;
        // The split is at the first '=', so --db=a=b gives the value a=b. A bare --json= still
        // counts as an inline empty value and is refused for a flag.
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
                // The next argument is taken whatever it looks like, so --db --all makes "--all"
                // the entry name.
                inlineValue = args[++i];
            }
            // ignore and db collect every occurrence in lists; the other valued options keep only
            // a single value in values.
            if (name == QLatin1String("ignore"))
                o.ignore << *inlineValue;
            else if (name == QLatin1String("db"))
                o.dbs << *inlineValue;
            else
                values.insert(name, *inlineValue);
        } else {
            usage(QStringLiteral("unknown option --%1").arg(name));
        }
        // This check runs after the value is stored, but the throw discards the whole result, so a
        // repeated single-valued option never takes effect.
        if (given.contains(name) && !kRepeatable.contains(name))
            usage(QStringLiteral("option --%1 given twice").arg(name));
        given.insert(name);
    }

    if (!positional.isEmpty()) {
        // The first positional is the command. "help COMMAND" sets help and takes the next
        // positional as the command, as in kxstatus help set.
        o.command = positional.takeFirst();
        if (o.command == QLatin1String("help")) {
            o.help = true;
            o.command = positional.isEmpty() ? QString() : positional.takeFirst();
        }
    }
    // With --complete-entries, the command, the positionals and the remaining options go
    // unchecked; only --ini is kept.
    o.completeEntries = given.contains(QStringLiteral("complete-entries"));
    if (o.completeEntries) {
        // Only the catalogue counts: the shell asks in the middle of a line.
        o.iniPath = values.value(QStringLiteral("ini"));
        return o;
    }
    // An unknown command is refused even with --help, because this check comes before the help
    // return.
    if (!o.command.isEmpty() && !commandOptions().contains(o.command))
        usage(QStringLiteral("unknown command \"%1\" (commands: status, set, sessions, wait, "
                             "check)")
                  .arg(o.command));
    if (o.help)
        return o;
    if (o.command.isEmpty())
        usage(QStringLiteral("no command given (see kxstatus --help)"));

    // An option that belongs to another command is refused, for example --timeout with status.
    const QSet<QString>& options = commandOptions()[o.command];
    for (const QString& name : given) {
        if (!kGlobal.contains(name) && !options.contains(name))
            usage(QStringLiteral("option --%1 does not apply to %2 (see kxstatus %2 --help)")
                      .arg(name, o.command));
    }
    if (o.command == QLatin1String("set")) {
        if (positional.isEmpty())
            usage(QStringLiteral("set needs a STATUS: normal, demand, terminate, demand-except "
                                 "or terminate-except"));
        o.statusName = positional.takeFirst();
        // The call is made only for its throw, so an unknown status is a usage error here; the
        // returned code is not kept.
        statusCode(o.statusName);
    }
    // Anything left after the command, and after set's STATUS, is refused.
    if (!positional.isEmpty())
        usage(QStringLiteral("unexpected argument \"%1\" (see kxstatus %2 --help)")
                  .arg(positional.first(), o.command));

    o.iniPath = values.value(QStringLiteral("ini"));
    if (given.contains(QStringLiteral("ini")) && o.iniPath.isEmpty())
        usage(QStringLiteral("--ini needs a file name"));
    o.json = given.contains(QStringLiteral("json"));
    o.yes = given.contains(QStringLiteral("yes"));
    o.dryRun = given.contains(QStringLiteral("dry-run"));
    o.all = given.contains(QStringLiteral("all"));
    if (o.all && !o.dbs.isEmpty())
        usage(QStringLiteral("%1 takes either --all or --db, not both").arg(o.command));
    if (values.contains(QStringLiteral("parallel"))) {
        bool ok = false;
        const QString text = values.value(QStringLiteral("parallel"));
        o.parallel = text.toInt(&ok);
        if (!ok || o.parallel < 1 || o.parallel > kMaxParallel)
            usage(QStringLiteral("--parallel takes a number of entries from 1 to %1, not \"%2\"")
                      .arg(kMaxParallel)
                      .arg(text));
    }
    if (values.contains(QStringLiteral("user"))) {
        o.user = values.value(QStringLiteral("user"));
        // --user passes the option check only with set, so statusName has already been validated.
        // Codes 21 and 22 are the two -except names in kStatusNames.
        const std::uint8_t code = statusCode(o.statusName);
        if (code != 21 && code != 22)
            usage(QStringLiteral("--user goes with demand-except and terminate-except only"));
        // size() counts UTF-16 units, so a character outside the Basic Multilingual Plane counts
        // as two toward the 255.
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
        // The code point is shown in upper-case hex padded to four digits, so 0x3b1 is shown as
        // U+03B1.
        if (!outside.isEmpty())
            usage(QStringLiteral("--user LOGIN holds \"%1\" (U+%2), which the excepted user "
                                 "column (Western, Windows-1252) cannot hold")
                      .arg(shown(outside), QString::number(outside.toUcs4().value(0), 16)
                                               .toUpper()
                                               .rightJustified(4, u'0')));
    }
    // --timeout accepts 0, while --interval must be at least 1 second.
    if (values.contains(QStringLiteral("timeout")))
        o.timeout =
            seconds(QStringLiteral("timeout"), values.value(QStringLiteral("timeout")), 0, true);
    if (values.contains(QStringLiteral("interval")))
        o.interval =
            seconds(QStringLiteral("interval"), values.value(QStringLiteral("interval")), 1, true);
    return o;
}

// The name must match exactly, including case. usage never returns, so the function cannot fall
// off its end.
std::uint8_t statusCode(const QString& name)
{
    for (const StatusName& s : kStatusNames)
        if (name == QLatin1String(s.name))
            return s.code;
    usage(QStringLiteral("unknown status \"%1\" (normal, demand, terminate, demand-except, "
                         "terminate-except)")
              .arg(name));
}

int worseExit(int a, int b)
{
    // A failed connection or read says least about the state, an unconfirmed
    // write more, a wait that timed out most.
    const auto rank = [](int code) {
        switch (code) {
        case ExitOk:
            return 0;
        case ExitTimedOut:
            return 1;
        case ExitNotConfirmed:
            return 2;
        default:
            return 3;
        }
    };
    // On a tie, a is kept. Every code besides the three named ranks 3, so of two such codes the
    // first wins; for example, worseExit(ExitTimedOut, ExitDatabase) gives ExitDatabase.
    return rank(b) > rank(a) ? b : a;
}

} // namespace kxstatus
