// Naming the private FreeTDS configuration through FREETDSCONF changes
// nothing for the catalogue's other entries. FreeTDS 1.3 reads configuration
// files only for a server named with SERVERNAME=: an entry without a CA file
// (SERVER=) reads none, before as after; should a later FreeTDS read them,
// the private file holds neither [global] nor a section of such a server, and
// FreeTDS goes on to the files it read before. An entry with a CA file reads
// its own section and nothing of the site's files. A program of its own:
// FREETDSCONF is the site's until the first entry with a CA file is read.
#include "EncryptionFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

#include <sys/stat.h>

using namespace kx::test;

namespace {

bool writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

mode_t modeOf(const QString& path)
{
    struct stat st
    {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

TEST(EncryptedConnectionsSite, OtherEntriesConnectAsBeforeAndTheSitesFilesHaveNoSayInTheSection)
{
    ASSERT_TRUE(certificates().isValid()) << certificates().error().toStdString();
    TestServer caSigned(tlsServer("off", TestCertificates::SignedByCa));
    ASSERT_TRUE(caSigned.isRunning()) << caSigned.startError().toStdString();
    TestServer selfSigned(tlsServer("off", TestCertificates::SelfSigned));
    ASSERT_TRUE(selfSigned.isRunning()) << selfSigned.startError().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("freetds/etc"));
    const QByteArray ca = QFile::encodeName(certificates().caFile());
    const QString named = dir.filePath("site.conf");
    ASSERT_TRUE(writeFile(named, "[global]\n\tca file = " + ca + "\n"));
    // Read after it: its CA file does not exist, so no certificate passes.
    ASSERT_TRUE(
        writeFile(dir.filePath("freetds/etc/freetds.conf"),
                  "[global]\n\tca file = " + QFile::encodeName(dir.filePath("none.pem")) + "\n"));
    qputenv("FREETDSCONF", QFile::encodeName(named));
    const QByteArray freetds = QFile::encodeName(dir.filePath("freetds"));

    // An entry without the keys: "C" connected, "R" refused with no login sent.
    const auto outcome = [&](TestServer& server) {
        EXPECT_TRUE(server.clearLog());
        TDM dm(nullptr);
        const QString error =
            connectEntry(dm, dir.filePath("DB.ini"),
                         {"127.0.0.1," + QByteArray::number(server.port()), {}, {}, {}});
        const QJsonObject end = sessionOutcome(server);
        if (error.isEmpty() && end.value("event").toString() == "login")
            return 'C';
        if (!error.isEmpty() && end.value("event").toString() == "no_login" &&
            !end.value("login_received").toBool())
            return 'R';
        ADD_FAILURE() << error.toStdString();
        return '?';
    };
    const auto everyOutcome = [&]() {
        QByteArray seen;
        qunsetenv("FREETDS");
        seen += outcome(caSigned);
        seen += outcome(selfSigned);
        qputenv("FREETDS", freetds);
        seen += outcome(caSigned);
        qunsetenv("FREETDS");
        return seen;
    };
    const QByteArray before = everyOutcome();

    // An entry with a CA file: the private configuration, named from now on.
    const auto connectsWithCa = [&]() {
        EXPECT_TRUE(caSigned.clearLog());
        TDM dm(nullptr);
        const QString error =
            connectEntry(dm, dir.filePath("DB.ini"),
                         {"127.0.0.1," + QByteArray::number(caSigned.port()), "require", ca, {}});
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return error.isEmpty() && sessionOutcome(caSigned).value("session_encrypted").toBool();
    };
    ASSERT_TRUE(connectsWithCa());
    const QString own = QFile::decodeName(qgetenv("FREETDSCONF"));
    ASSERT_NE(own, named);
    EXPECT_EQ(modeOf(own), mode_t(0600));
    EXPECT_EQ(modeOf(QFileInfo(own).path()), mode_t(0700));

    EXPECT_EQ(everyOutcome(), before);
    // The site's files have no say in the entry's own section.
    qputenv("FREETDS", freetds);
    EXPECT_TRUE(connectsWithCa());
    qunsetenv("FREETDS");
}
