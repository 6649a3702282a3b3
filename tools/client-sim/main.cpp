// Plays a number of client applications against one database: each keeps a
// session row in _AppSessions alive and obeys the application status the
// console sets. Its own connection, through the same driver as the console.
//
//   client-sim --server 127.0.0.1,PORT --database demo --login kx --password secret
//              [--clients 8] [--interval 5] [--countdown 30] [--comeback 20]
//              [--duration 3600] [--seed 1]
//
// Every --interval seconds each client reads the status (low 8 bits, the
// remainder by 100, so the Packages codes act like their Full ones):
//   0      running: last activity now; a client without a session starts a
//          new one after a random pause of up to --comeback seconds;
//   11     demand to terminate: the session ends at once;
//   12     terminate with timeout: the session ends after --countdown seconds,
//          unless the status goes back to 0 first;
//   21, 22 as 11 and 12, except for the sessions of the excepted user login.
// Other codes change nothing. Each change is printed as one line. The
// simulator stops by itself after --duration seconds, or on SIGINT/SIGTERM,
// and then ends the sessions it holds.
#include <tk/db/Connection.h>
#include <tk/db/Error.h>
#include <tk/db/Query.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QRandomGenerator>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// Set only by the signal handler and read by run, which checks it between sleeps of 100 ms.
std::atomic<bool> g_stop{false};

void onSignal(int)
{
    g_stop = true;
}

struct Options
{
    QString server;
    QString database;
    QString login;
    QString password;
    int clients = 8;
    int interval = 5;
    int countdown = 30;
    int comeback = 20;
    int duration = 3600;
    quint32 seed = 1;
};

// One simulated application; sessionId is set while a row in _AppSessions belongs to it.
struct Client
{
    int number = 0;
    QString user;
    QString host;
    std::optional<int> sessionId;
    int countdownLeft = -1; // seconds until the session ends; -1: no countdown
    int pauseLeft = 0;      // seconds until a new session starts
};

void say(const Client& c, const QString& what)
{
    std::printf("%s client %02d %s@%s: %s\n",
                qPrintable(QTime::currentTime().toString(QStringLiteral("hh:mm:ss"))), c.number,
                qPrintable(c.user), qPrintable(c.host), qPrintable(what));
    std::fflush(stdout);
}

// Doubles each single quote and wraps the text in quotes, so names enter the SQL text as literals.
QString quoted(const QString& s)
{
    QString q = s;
    q.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

class Simulator
{
public:
    // All clients share one connection and one query, used one statement at a time.
    explicit Simulator(const Options& o) : m_options(o), m_random(o.seed)
    {
        m_conn.SetHostName(o.server);
        m_conn.SetDatabase(o.database);
        m_conn.SetUser(o.login);
        m_conn.SetPassword(o.password);
        m_conn.SetProperties(
            {QStringLiteral("workstation=SIM"), QStringLiteral("appname=KXClientSim")});
        m_conn.SetAutoCommit(true);
        m_query.setConnection(&m_conn);
        const QStringList users = {"anna",  "bernd", "clara", "dieter", "erika",
                                   "frank", "gabi",  "hans",  "ines",   "jonas"};
        for (int i = 0; i < o.clients; ++i) {
            Client c;
            c.number = i + 1;
            c.user = users[i % users.size()];
            // Host names are padded to two digits, as in SIM-01, and grow beyond that: client 100
            // is SIM-100.
            c.host = QStringLiteral("SIM-%1").arg(i + 1, 2, 10, QLatin1Char('0'));
            // The pause is between 0 and interval, so on the first tick pauseLeft minus interval
            // is at most 0 and every client starts a session if the status allows it.
            c.pauseLeft = static_cast<int>(m_random.bounded(o.interval + 1));
            m_clients.push_back(c);
        }
    }

    int run()
    {
        QDateTime end = QDateTime::currentDateTime().addSecs(m_options.duration);
        // Time is checked only between ticks; countdowns and pauses are counted in intervals, not
        // in measured time.
        while (!g_stop && QDateTime::currentDateTime() < end) {
            tick();
            // Sleeping in 100 ms steps lets a signal end the wait promptly: with interval 5 there
            // are 50 steps.
            for (int i = 0; i < m_options.interval * 10 && !g_stop; ++i)
                QThread::msleep(100);
        }
        for (auto& c : m_clients)
            endSession(c, QStringLiteral("simulator stops, session ended"));
        m_conn.Disconnect();
        return 0;
    }

private:
    void tick()
    {
        int code = 0;
        QString excepted;
        try {
            code = readInt(QStringLiteral("SELECT paramValNum FROM _Params WHERE GETDATE() "
                                          "BETWEEN paramValidityFrom AND paramValidityTo AND "
                                          "paramGroup=0 AND paramCode=1")) &
                   0xFF;
            excepted = readText(QStringLiteral("SELECT paramValText FROM _Params WHERE GETDATE() "
                                               "BETWEEN paramValidityFrom AND paramValidityTo AND "
                                               "paramGroup=0 AND paramCode=3"));
        } catch (const tk::db::Error& e) {
            std::fprintf(stderr, "client-sim: cannot read the status: %s\n", e.what());
            // A failed status read skips the whole tick: no pause or countdown moves and no
            // activity time is written.
            return;
        }
        // readInt gives 0 when no parameter row is valid, so clients then behave as in the running
        // state. Example: paramValNum 112 keeps 112 in the low 8 bits and gives 12.
        const int r = code % 100;
        for (auto& c : m_clients) {
            try {
                // Errors are caught per client, so one failing statement does not stop the others.
                obey(c, r, excepted);
            } catch (const tk::db::Error& e) {
                say(c, QStringLiteral("database error: %1").arg(QString::fromUtf8(e.what())));
            }
        }
    }

    void obey(Client& c, int r, const QString& excepted)
    {
        const bool spared =
            (r == 21 || r == 22) && c.user.compare(excepted, Qt::CaseInsensitive) == 0;
        // A spared client sees neither demand nor timeout and is therefore handled like status 0,
        // which cancels any countdown.
        const bool demand = (r == 11 || r == 21) && !spared;
        const bool timeout = (r == 12 || r == 22) && !spared;

        if (!c.sessionId) {
            // While a stop is in force the pause does not count down; any other code lets it run
            // and start a session.
            if (demand || timeout)
                return;
            c.pauseLeft -= m_options.interval;
            if (c.pauseLeft <= 0)
                startSession(c);
            return;
        }
        if (demand) {
            endSession(c, QStringLiteral("status %1: session ended at once").arg(r));
            return;
        }
        if (timeout) {
            // The first tick of a timeout only sets the full countdown, and later ticks subtract
            // interval. With countdown 30 and interval 5 it goes 30, 25, down to 0, ending on the
            // seventh tick, six intervals after the first. A countdown of 0 ends the session on
            // the first tick.
            if (c.countdownLeft < 0) {
                c.countdownLeft = m_options.countdown;
                say(c, QStringLiteral("status %1: ending in %2 s").arg(r).arg(c.countdownLeft));
            } else {
                c.countdownLeft -= m_options.interval;
            }
            if (c.countdownLeft <= 0) {
                endSession(c, QStringLiteral("status %1: countdown over, session ended").arg(r));
                return;
            }
        } else if (c.countdownLeft >= 0) {
            c.countdownLeft = -1;
            say(c,
                spared
                    ? QStringLiteral("status %1 spares %2: countdown cancelled").arg(r).arg(c.user)
                    : QStringLiteral("status %1: countdown cancelled").arg(r));
        }
        // Reached for every kept session, also during a countdown, so its last activity stays
        // current.
        exec(QStringLiteral(
                 "UPDATE _AppSessions SET aseLastActivityTime = GETDATE() WHERE aseID = %1")
                 .arg(*c.sessionId));
    }

    void startSession(Client& c)
    {
        exec(QStringLiteral("INSERT INTO _AppSessions (aseUser, aseHostInfo, aseStartTime, "
                            "aseLastActivityTime) VALUES (%1, %2, GETDATE(), GETDATE())")
                 .arg(quoted(c.user), quoted(c.host)));
        // The new id is the highest aseID for this client's host, and each client number has its
        // own host name.
        c.sessionId =
            readInt(QStringLiteral("SELECT MAX(aseID) FROM _AppSessions WHERE aseHostInfo = %1")
                        .arg(quoted(c.host)));
        c.countdownLeft = -1;
        say(c, QStringLiteral("session %1 started").arg(*c.sessionId));
    }

    void endSession(Client& c, const QString& why)
    {
        if (!c.sessionId)
            return;
        // A failed DELETE is reported, but the session is still forgotten locally, so the client
        // moves on to its pause.
        try {
            exec(QStringLiteral("DELETE FROM _AppSessions WHERE aseID = %1").arg(*c.sessionId));
        } catch (const tk::db::Error& e) {
            say(c, QStringLiteral("cannot end the session: %1").arg(QString::fromUtf8(e.what())));
        }
        c.sessionId.reset();
        c.countdownLeft = -1;
        // Gives a pause of 1 to comeback seconds. Example: if comeback 20 draws 13, then with
        // interval 5 the pause drops to 8, 3 and -2, and the session restarts on the third tick.
        c.pauseLeft = 1 + static_cast<int>(m_random.bounded(qMax(1, m_options.comeback)));
        say(c, why);
    }

    void exec(const QString& sql)
    {
        m_query.SetSQL(sql);
        m_query.ExecSQL();
    }

    int readInt(const QString& sql)
    {
        m_query.SetSQL(sql);
        m_query.Open();
        const QVariant v = m_query.IsEmpty() ? QVariant() : m_query.FirstFieldValue();
        m_query.Close();
        // No row or NULL gives 0; the value passes through double so that decimal columns convert,
        // and is then truncated.
        return v.isNull() ? 0 : static_cast<int>(v.toDouble());
    }

    QString readText(const QString& sql)
    {
        m_query.SetSQL(sql);
        m_query.Open();
        const QVariant v = m_query.IsEmpty() ? QVariant() : m_query.FirstFieldValue();
        m_query.Close();
        // NULL or no row gives empty text, which matches no simulated login since all of them are
        // non-empty.
        return v.isNull() ? QString() : v.toString();
    }

    Options m_options;
    QRandomGenerator m_random;
    tk::db::Connection m_conn;
    tk::db::Query m_query;
    std::vector<Client> m_clients;
};

// Prints the problem and the syntax to stderr and ends the process with status 2.
[[noreturn]] void usage(const char* problem)
{
    std::fprintf(stderr,
                 "client-sim: %s\nusage: client-sim --server HOST,PORT --database DB --login USER "
                 "--password PASS [--clients N] [--interval S] [--countdown S] [--comeback S] "
                 "[--duration S] [--seed N]\n",
                 problem);
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // Every option takes a value, so a final option without one is reported before its name is
        // even checked.
        if (i + 1 >= args.size())
            usage(qPrintable(QStringLiteral("%1 needs a value").arg(a)));
        const QString v = args[++i];
        bool ok = true;
        // Reads the value as an int and ends through usage when it is not a number within min to
        // max.
        auto number = [&](int min, int max) {
            const int n = v.toInt(&ok);
            if (!ok || n < min || n > max)
                usage(qPrintable(
                    QStringLiteral("%1 takes a number from %2 to %3").arg(a).arg(min).arg(max)));
            return n;
        };
        if (a == "--server")
            o.server = v;
        else if (a == "--database")
            o.database = v;
        else if (a == "--login")
            o.login = v;
        else if (a == "--password")
            o.password = v;
        else if (a == "--clients")
            o.clients = number(1, 100000);
        else if (a == "--interval")
            o.interval = number(1, 3600);
        else if (a == "--countdown")
            o.countdown = number(0, 86400);
        else if (a == "--comeback")
            o.comeback = number(1, 86400);
        else if (a == "--duration")
            o.duration = number(1, 7 * 86400);
        else if (a == "--seed")
            o.seed = static_cast<quint32>(number(0, 1 << 30));
        else
            usage(qPrintable(QStringLiteral("unknown option %1").arg(a)));
    }
    // Only server and database are required; login and password may stay empty.
    if (o.server.isEmpty() || o.database.isEmpty())
        usage("--server and --database are needed");
    // Handlers are installed after parsing, so a signal during the argument checks keeps its
    // default action.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    return Simulator(o).run();
}
