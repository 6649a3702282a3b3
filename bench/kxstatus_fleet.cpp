// kxstatus over a catalogue of many entries against the loopback test server,
// every login slowed as a remote server's would be: the whole catalogue at
// --parallel 16 against the ideal of its rounds of one entry's run, at
// --parallel 1 against as many single-entry runs, and the peak resident
// memory of the process. Every figure is a median of repetitions that
// interleave all runs, measured against the real kxstatus in fresh processes.
// Prints one Markdown table row per figure.
//
//   kxstatus_fleet [REPS] [ENTRIES] [LOGIN_DELAY_MS]     (default 5 100 100)
#include "TestServer.h"
#include "kxUtils.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using kx::test::TestServer;

namespace {

const char* const kKxStatus = KXSTATUS_PATH;

void fail(const QString& what)
{
    fprintf(stderr, "kxstatus_fleet: %s\n", qPrintable(what));
    exit(1);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Run
{
    double ms = 0;
    double cpuMs = 0;     // the child's user and system time
    double maxRssMiB = 0; // the child's peak resident set (wait4's ru_maxrss)
    int code = -1;
};

// One fresh process of `program`, its output to `out` (or /dev/null), its
// standard error to `err`: wall time from fork to its end, its exit code and
// peak resident memory.
Run spawn(const QString& program, const QStringList& args, const QString& out, const QString& err)
{
    std::vector<QByteArray> storage{program.toLocal8Bit()};
    for (const QString& a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const QByteArray outPath = out.isEmpty() ? QByteArray("/dev/null") : out.toLocal8Bit();
    const QByteArray errPath = err.toLocal8Bit();

    Run r;
    const double start = nowMs();
    const pid_t pid = fork();
    if (pid < 0)
        fail(QStringLiteral("fork failed"));
    if (pid == 0) {
        const int o = open(outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = open("/dev/null", O_RDONLY);
        if (o < 0 || e < 0 || in < 0)
            _exit(126);
        dup2(in, STDIN_FILENO);
        dup2(o, STDOUT_FILENO);
        dup2(e, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
    }
    r.ms = nowMs() - start;
    r.maxRssMiB = double(usage.ru_maxrss) / 1024.0;
    r.cpuMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class Fleet
{
public:
    Fleet(int entries, int loginDelayMs) : m_entries(entries)
    {
        kx::test::TestServerOptions o;
        o.initScripts = {QStringLiteral("schema.sql"), QStringLiteral("sample.sql")};
        m_server = std::make_unique<TestServer>(o);
        if (!m_server->isRunning())
            fail(m_server->startError());
        m_server->freezeClock();
        QByteArray ini = "[DB]\r\nCount=" + QByteArray::number(entries) +
                         "\r\nDefault=1\r\nLogin=" + Scramble("kx", kxCredentialKey) +
                         "\r\nPswd=" + Scramble("secret", kxCredentialKey) + "\r\n";
        for (int n = 1; n <= entries; ++n)
            ini += "[DB" + QByteArray::number(n) + "]\r\nHost=127.0.0.1," +
                   QByteArray::number(m_server->port()) + "\r\nName=demo\r\nAlias=Site " +
                   QByteArray::number(n) + "\r\n";
        QFile f(iniPath());
        if (!f.open(QIODevice::WriteOnly) || f.write(ini) != ini.size())
            fail(QStringLiteral("cannot write the catalogue"));
        f.close();
        if (!m_server->delayLogins(loginDelayMs))
            fail(QStringLiteral("the test server took no login delay"));
    }

    QString iniPath() const { return m_dir.filePath(QStringLiteral("DB.ini")); }

    // kxstatus --ini DB.ini ARGS; a run that fails ends the benchmark.
    Run kx(const QStringList& args, const QString& out = {})
    {
        const QString err = m_dir.filePath(QStringLiteral("stderr"));
        const Run r = spawn(QString::fromLocal8Bit(kKxStatus),
                            QStringList{QStringLiteral("--ini"), iniPath()} + args, out, err);
        if (r.code != 0) {
            QFile e(err);
            e.open(QIODevice::ReadOnly);
            fail(QStringLiteral("kxstatus %1 ended with %2: %3")
                     .arg(args.join(QLatin1Char(' ')))
                     .arg(r.code)
                     .arg(QString::fromUtf8(e.readAll())));
        }
        return r;
    }

    // Every entry read, each its own and in the catalogue's order.
    void checkAll(int parallel)
    {
        const QString out = m_dir.filePath(QStringLiteral("stdout"));
        kx({QStringLiteral("--all"), QStringLiteral("--parallel"), QString::number(parallel),
            QStringLiteral("--json"), QStringLiteral("status")},
           out);
        QFile f(out);
        f.open(QIODevice::ReadOnly);
        const QJsonArray a = QJsonDocument::fromJson(f.readAll()).array();
        if (a.size() != m_entries)
            fail(QStringLiteral("--all gave %1 entries, not %2").arg(a.size()).arg(m_entries));
        for (int n = 1; n <= m_entries; ++n) {
            const QJsonObject o = a[n - 1].toObject();
            if (o.value(QStringLiteral("entry")).toInt() != n ||
                !o.value(QStringLiteral("ok")).toBool() ||
                o.value(QStringLiteral("entry_text")).toString() !=
                    QStringLiteral("Site %1").arg(n))
                fail(QStringLiteral("entry %1 was not read as itself").arg(n));
        }
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TestServer> m_server;
    int m_entries;
};

QStringList all(int parallel)
{
    return {QStringLiteral("--all"), QStringLiteral("--parallel"), QString::number(parallel),
            QStringLiteral("status")};
}

QStringList one(int entry)
{
    return {QStringLiteral("--db"), QString::number(entry), QStringLiteral("status")};
}

const char* verdict(double ratio, double target)
{
    return ratio <= target ? "met" : "**missed**";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int reps = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int entries = argc > 2 ? std::max(1, atoi(argv[2])) : 100;
    const int delay = argc > 3 ? std::max(0, atoi(argv[3])) : 100;
    const QString cmd =
        QStringLiteral("`kxstatus_fleet %1 %2 %3`").arg(reps).arg(entries).arg(delay);

    Fleet fleet(entries, delay);
    for (int parallel : {64, 16, 1})
        fleet.checkAll(parallel);
    fleet.kx(one(1)); // the driver and the libraries in the page cache

    // Every repetition runs each figure once, so a drift of the machine
    // hits them all alike.
    std::vector<double> single, singles, p16, p1, p64;
    std::vector<double> cpuOne, cpu16, cpu1, cpu64;
    std::vector<double> rssOne, rssP1, rssP64, rssFloor;
    for (int rep = 0; rep < reps; ++rep) {
        const Run r16 = fleet.kx(all(16));
        p16.push_back(r16.ms);
        cpu16.push_back(r16.cpuMs);
        double sum = 0;
        for (int n = 1; n <= entries; ++n) {
            const Run r = fleet.kx(one(n));
            single.push_back(r.ms);
            rssOne.push_back(r.maxRssMiB);
            cpuOne.push_back(r.cpuMs);
            sum += r.ms;
        }
        singles.push_back(sum);
        const Run r64 = fleet.kx(all(64));
        p64.push_back(r64.ms);
        rssP64.push_back(r64.maxRssMiB);
        cpu64.push_back(r64.cpuMs);
        const Run r1 = fleet.kx(all(1));
        p1.push_back(r1.ms);
        rssP1.push_back(r1.maxRssMiB);
        cpu1.push_back(r1.cpuMs);
        // What a child of this process shows before it does anything: its
        // peak memory below this is not its own.
        rssFloor.push_back(
            spawn(QStringLiteral("/bin/true"), {}, {}, QStringLiteral("/dev/null")).maxRssMiB);
    }

    const double t1 = median(single);
    const int rounds16 = (entries + 15) / 16, rounds64 = (entries + 63) / 64;
    const double ideal16 = rounds16 * t1, ideal64 = rounds64 * t1;
    const double m16 = median(p16), m1 = median(p1), m64 = median(p64), mSingles = median(singles);
    // The per-entry cell holds wall time and the process's CPU time (user
    // and system, all threads): on few cores CPU is what the workers share.
    printf("| `status`, one entry, a fresh process (t1; %d logins slowed by %d ms) | %.1f ms | - | "
           "- | CPU %.1f ms | %s (%zu runs) |\n",
           entries, delay, t1, median(cpuOne), qPrintable(cmd), single.size());
    printf("| `status --all --parallel 16`, %d entries | %.1f ms | ceil(%d/16) x t1 = %.1f ms | "
           "%.2f (target <= 1.3: %s) | %.2f ms, CPU %.2f ms | %s |\n",
           entries, m16, entries, ideal16, m16 / ideal16, verdict(m16 / ideal16, 1.3),
           m16 / entries, median(cpu16) / entries, qPrintable(cmd));
    printf("| `status --all --parallel 1`, %d entries | %.1f ms | %d single-entry runs one after "
           "the other, really run: %.1f ms (%d x t1 = %.1f ms) | %.2f (target <= 1.1: %s) | "
           "%.2f ms, CPU %.2f ms | %s |\n",
           entries, m1, entries, mSingles, entries, entries * t1, m1 / mSingles,
           verdict(m1 / mSingles, 1.1), m1 / entries, median(cpu1) / entries, qPrintable(cmd));
    printf("| `status --all --parallel 64`, %d entries | %.1f ms | ceil(%d/64) x t1 = %.1f ms | "
           "%.2f | %.2f ms, CPU %.2f ms | %s |\n",
           entries, m64, entries, ideal64, m64 / ideal64, m64 / entries, median(cpu64) / entries,
           qPrintable(cmd));
    const double one1 = median(rssOne), all64 = median(rssP64);
    const double floor = *std::max_element(rssFloor.begin(), rssFloor.end());
    printf("| peak resident memory, `--all --parallel 64` | %.1f MiB | one entry %.1f MiB, "
           "`--parallel 1` %.1f MiB (any child of the benchmark: %.1f MiB) | - | %.2f MiB per "
           "worker above one entry | %s |\n",
           all64, one1, median(rssP1), floor, (all64 - one1) / std::min(64, entries),
           qPrintable(cmd));
    if (floor >= one1)
        fail(QStringLiteral("a child's peak memory starts at %1 MiB, above one entry's run")
                 .arg(floor));
    return 0;
}
