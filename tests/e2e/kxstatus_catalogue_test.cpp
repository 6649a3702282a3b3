// kxstatus on catalogues as they are met: values that would add connection
// attributes, a catalogue the user may not read, entries that cannot connect
// and texts in the Western code page. Never a password in any output.
#include "KxStatusFixture.h"
#include "NoPieceOf.h"
#include "kxUtils.h"

#include <tk/System.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace kxtest;

namespace {

class KxStatusCatalogue : public KxStatusTest
{
protected:
    QByteArray host() const { return "127.0.0.1," + QByteArray::number(m_server->port()); }
};

// A value that would add a connection attribute for the driver manager (a
// DRIVER naming a library of the catalogue writer's) is refused before any
// attempt, naming the entry and the value's field; no output, text or JSON,
// shows a password or a piece of one, also where the server echoes a login
// that begins the password.
TEST_F(KxStatusCatalogue, ValuesThatWouldAddAttributesAreRefusedAndNoOutputShowsThePassword)
{
    // Folders whose names hold no word of the messages.
    QTemporaryDir a(QDir::tempPath() + "/kxa-XXXXXX"), b(QDir::tempPath() + "/kxb-XXXXXX");
    const QString libA = a.filePath("m.so"), libB = b.filePath("m.so");
    ASSERT_TRUE(QFile::copy(QStringLiteral(KX_DM_MARKER_LIB), libA));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KX_DM_MARKER_LIB), libB));
    const QString marker = a.filePath("loaded");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KX_DM_MARKER", marker);
    const struct
    {
        QByteArray name;
        QByteArray login;
        QByteArray password;
        const char* told; // after "cannot connect to entry N ...: Cannot connect to HOST / NAME. "
    } entries[] = {
        {"demo", "kx", "Kx}DRIVER=" + QFile::encodeName(libA) + ";x",
         "The password cannot be passed to the ODBC driver"},
        {"demo", "kxadmin", "kxadmin1", "[FreeTDS][SQL Server]Login failed for user '***'."},
        {"demo}driver=" + QFile::encodeName(libB) + ";x", "kx", kPassword,
         "The database name cannot be passed to the ODBC driver"},
        {"demo", "kx", "a\x8e;DRIVER=" + QFile::encodeName(libA),
         "The password cannot be passed to the ODBC driver"},
    };
    QByteArray ini = "[DB]\r\nCount=4\r\n";
    for (int i = 0; i < 4; ++i)
        ini += "[DB" + QByteArray::number(i + 1) + "]\r\nHost=" + host() +
               "\r\nName=" + entries[i].name +
               "\r\nLogin=" + Scramble(entries[i].login, kxCredentialKey) +
               "\r\nPswd=" + Scramble(entries[i].password, kxCredentialKey) + "\r\n";
    writeIni(ini);
    for (int i = 0; i < 4; ++i) {
        const QString n = QString::number(i + 1);
        const QString password = tk::fromWindows1252(entries[i].password);
        const QString display =
            QString::fromLatin1(host()) + " - " + tk::fromWindows1252(entries[i].name);
        const QString lead =
            QStringLiteral("kxstatus: cannot connect to entry %1 \"%2\" (%3, database %4): "
                           "Cannot connect to %3 / %4. ")
                .arg(n, display, QString::fromLatin1(host()), tk::fromWindows1252(entries[i].name));
        for (const QStringList& command :
             {QStringList{"status"}, QStringList{"status", "--json"}, QStringList{"sessions"},
              QStringList{"sessions", "--json"}, QStringList{"set", "demand", "--yes"},
              QStringList{"wait", "--timeout", "1"}, QStringList{"check"}}) {
            const Outcome r =
                run(program(), QStringList{"--ini", iniPath(), "--db", n} + command, {}, env);
            SCOPED_TRACE(command.join(' ').toStdString() + " on entry " + n.toStdString());
            EXPECT_NE(r.code, 0) << r.text();
            if (command.first() != "check") {
                EXPECT_TRUE(r.err.startsWith(lead + entries[i].told)) << r.text();
            } else {
                EXPECT_TRUE(r.out.contains(entries[i].told)) << r.text();
            }
            kxtest::expectNoPieceOf(r.out + r.err, password);
        }
    }
    // Every entry at once: the password the server echoes stays hidden.
    const Outcome all = run(program(), {"--ini", iniPath(), "check", "--all"}, {}, env);
    kxtest::expectNoPieceOf(all.out + all.err, "kxadmin1");
    EXPECT_FALSE(QFile::exists(marker)) << "the driver manager loaded the library";
}

// A catalogue the user may not read (DB.ini of mode 640 for a user outside
// its group, as the README recommends) is said to be so, not taken for an
// empty one. kxstatus runs as user nobody.
TEST_F(KxStatusCatalogue, AnUnreadableCatalogueIsReportedAsSuch)
{
    const struct
    {
        const char* what;
        mode_t mode;
        gid_t group;
        mode_t folder;
    } cases[] = {
        {"mode 000", 0000, 0, 0755},
        {"mode 640, another group", 0640, 4242, 0755},
        {"a folder the user may not enter", 0644, 0, 0700},
    };
    const QByteArray file = QFile::encodeName(iniPath());
    const QByteArray folder = QFile::encodeName(m_dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chown(file.constData(), 0, c.group), 0);
        ASSERT_EQ(::chmod(file.constData(), c.mode), 0);
        ASSERT_EQ(::chmod(folder.constData(), c.folder), 0);
        for (const QStringList& command :
             {QStringList{"status"}, QStringList{"status", "--json"}}) {
            const Outcome r =
                run("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups",
                                           program(), "--ini", iniPath()} +
                                   command);
            EXPECT_EQ(r.code, 2) << r.text();
            EXPECT_EQ(r.errLines(),
                      QStringList{"kxstatus: Cannot read " + iniPath() + ": permission denied"})
                << r.text();
            EXPECT_TRUE(r.out.isEmpty()) << r.text();
        }
        ASSERT_EQ(::chmod(folder.constData(), 0700), 0);
        ASSERT_EQ(::chmod(file.constData(), 0644), 0);
    }
}

// Nobody listening: "Cannot connect", also for an entry without credentials
// (its integrated sign-on was never tried), the driver's text after it.
TEST_F(KxStatusCatalogue, AnEntryOnAClosedPortCannotConnectWithOrWithoutCredentials)
{
    writeIni("[DB]\r\nCount=2\r\n[DB1]\r\nHost=" + host() + "\r\nName=demo\r\n[DB2]\r\nHost=" +
             host() + "\r\nName=demo\r\nLogin=" + Scramble("kx", kxCredentialKey) +
             "\r\nPswd=" + Scramble(kPassword, kxCredentialKey) + "\r\n");
    ASSERT_TRUE(m_server->stopListening());
    for (const char* n : {"1", "2"}) {
        const Outcome r = kx({"status", "--db", n});
        EXPECT_EQ(r.code, 2) << r.text();
        ASSERT_EQ(r.errLines().size(), 1) << r.text();
        EXPECT_TRUE(r.err.contains(": Cannot connect to " + host() + " / demo. [FreeTDS]"))
            << r.text();
        EXPECT_FALSE(r.err.contains("Integrated sign-on")) << r.text();
        EXPECT_FALSE(r.err.contains(".;")) << r.text();
    }
    ASSERT_TRUE(m_server->startListening());
}

// Host and database names are Windows-1252, as in the console.
TEST_F(KxStatusCatalogue, EntriesAreDescribedInTheWesternCodePage)
{
    writeIni("[DB]\r\nCount=1\r\nLogin=" + Scramble("kx", kxCredentialKey) +
             "\r\nPswd=" + Scramble(kPassword, kxCredentialKey) + "\r\n[DB1]\r\nHost=" + host() +
             "\r\nName=B\xfcro\x80\x96\r\n");
    const Outcome r = kx({"status"});
    EXPECT_EQ(r.code, 2) << r.text();
    const QString name = QString::fromUtf8("B\u00fcro\u20ac\u2013");
    EXPECT_TRUE(r.err.startsWith("kxstatus: cannot connect to entry 1 \"" +
                                 QString::fromLatin1(host()) + " - " + name + "\" (" +
                                 QString::fromLatin1(host()) + ", database " + name + "): "))
        << r.text();
}

} // namespace
