// The DB.ini tool as administrators run it.
#include "kxUtils.h"

#include <tk/IniFile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Result of one tool run: code stays -1 unless the process exited normally, so a crash or timeout
// never matches the 0, 1 or 2 the tests expect.
struct ToolRun
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the tool with args, feeds input on its standard input and waits up to 30 seconds; program
// can be swapped so the help test can run the tool through a symlink instead of KXDBINI_PATH.
ToolRun kxdbini(const QStringList& args, const QByteArray& input = {},
                const QString& program = QStringLiteral(KXDBINI_PATH))
{
    QProcess p;
    p.start(program, args);
    p.write(input);
    // Closing the write channel even when input is empty lets a command that reads standard input,
    // such as --password -, see end of input instead of waiting until the timeout.
    p.closeWriteChannel();
    // EXPECT rather than ASSERT so the helper still returns a ToolRun; this fails if the process
    // could not start or did not finish in time, and errorString says which.
    EXPECT_TRUE(p.waitForFinished(30000))
        << p.program().toStdString() << ": " << p.errorString().toStdString();
    // exitCode only means something after a normal exit, so a crashed run is reported as -1.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// Uses EXPECT because ASSERT cannot return from a function that returns a value; if the open
// fails, readAll yields an empty array and the caller's comparison fails visibly.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// ASSERT here only leaves this helper; the calling test goes on and fails at its next check of the
// file.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// The tool's scramble output must be uppercase hex that Unscramble with kxCredentialKey turns back
// into the expected Windows-1252 bytes, and unscramble must print the original text.
TEST(Kxdbini, ScrambleRoundTripsThroughTheConsolesUnscramble)
{
    // Plain text and the Windows-1252 bytes the console unscrambles.
    const std::pair<QString, QByteArray> cases[] = {
        {QStringLiteral("sa"), "sa"},
        {QStringLiteral("O'Brien; --"), "O'Brien; --"},
        {QStringLiteral("p\u00e4ss w\u00f6rd"), "p\xe4ss w\xf6rd"},
        // Typographic characters of 0x80-0x9F, which Latin-1 has not.
        {QStringLiteral("\u20ac 5 \u2013 Zo\u00eb \u0152"), "\x80 5 \x96 Zo\xeb \x8c"},
    };
    for (const auto& [text, bytes] : cases) {
        const ToolRun r = kxdbini({"scramble", text});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        // trimmed drops the newline the tool prints after the hex.
        const QByteArray hex = r.out.trimmed();
        // Equal to its own upper case means the hex holds no lowercase digits.
        EXPECT_EQ(hex, hex.toUpper());
        EXPECT_EQ(Unscramble(hex, kxCredentialKey), bytes);

        // Shown in the terminal's own encoding.
        const ToolRun back = kxdbini({"unscramble", QString::fromLatin1(hex)});
        EXPECT_EQ(back.code, 0);
        // The expected output follows the locale the test runs under, plus one newline.
        EXPECT_EQ(back.out, text.toLocal8Bit() + "\n");
    }
}

// Each malformed call must exit with the listed code and name the problem on standard error; no
// case may create DB.ini.
TEST(Kxdbini, BadInputGetsAMessageAndAFailingExit)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("DB.ini");
    struct Case
    {
        QStringList args;
        const char* messagePart;
        int code; // as kxstatus: 1 usage, 2 a value or file that cannot be used
    };
    // With no DB.ini there are no entries, so default 1 is told the range from 1 to 0; passing the
    // directory as the file gives cannot read, with code 2.
    const Case cases[] = {
        {{}, "usage", 1},
        {{"frobnicate"}, "unknown command", 1},
        {{"scramble"}, "exactly one TEXT", 1},
        {{"scramble", QStringLiteral("\u017c")}, "Windows-1252", 2},
        {{"scramble", QStringLiteral("a\u0416b")}, "\"\u0416\" (U+0416)", 2},
        {{"add", ini, "--host", "h", "--name", "d"}, "--shared", 1},
        {{"add", ini, "--host", "h", "--name", "d", "--shared", "--login", "x", "--password", "y"},
         "--shared",
         1},
        {{"add", ini, "--name", "d", "--shared"}, "--host", 1},
        {{"add", ini, "--host", "h", "--shared"}, "--name", 1},
        {{"add", ini, "--host", "h", "--name", "d", "--login", "", "--password", "p"},
         "must not be empty",
         2},
        {{"add", ini, "--host", "h", "--name", "a\nb", "--shared"}, "line break", 2},
        {{"add", ini, "--host", "h", "--name", "d", "--shared", "--port", "1"},
         "unknown option",
         1},
        {{"default", ini, "1"}, "from 1 to 0", 2},
        {{"list", dir.filePath("missing.ini")}, "does not exist", 2},
        {{"add", dir.path(), "--host", "h", "--name", "d", "--shared"}, "cannot read", 2},
    };
    // EXPECT keeps the loop going, so one run reports every case that goes wrong.
    for (const auto& c : cases) {
        const ToolRun r = kxdbini(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.messagePart))
            << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
    }
    // Checked once after all cases, so it covers each add and default call above.
    EXPECT_FALSE(QFile::exists(ini)) << "a refused command writes nothing";
}

TEST(Kxdbini, EditsKeepTheRestOfTheFileAndCountRight)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("DB.ini");
    // CRLF line ends, a leading comment, a lowercase count key, an extra key and an unrelated
    // section: all must survive the edits.
    const QByteArray original = "; catalogue of the test rigs\r\n"
                                "[db]\r\n"
                                "count=1\r\n"
                                "Other=kept\r\n"
                                "\r\n"
                                "[DB1]\r\n"
                                "Host=old\r\n"
                                "Name=Old\r\n"
                                "\r\n"
                                "[Unrelated]\r\n"
                                "Key = value with blanks \r\n";
    writeFile(ini, original);

    // --password - takes the password from standard input; the trailing newline is not stored,
    // since DB2's Pswd unscrambles to s3cr;t. The blanks around the alias are kept.
    ToolRun r = kxdbini({"add", ini, "--host", "127.0.0.1,1433", "--name", "KX", "--alias",
                         " spaced ", "--login", "O'Brien", "--password", "-"},
                        "s3cr;t\n");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // With --postfix given, this add succeeds without --name.
    r = kxdbini({"add", ini, "--host", "h3", "--postfix", "X", "--shared"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Writes the scrambled Login and Pswd into [DB] for entries marked shared.
    r = kxdbini({"shared", ini, "--login", "sa", "--password", "pw"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = kxdbini({"default", ini, "2"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();

    const QByteArray now = readFile(ini);
    // Every original line is still there, in order; only Count has its new
    // value, written under the key name the file used.
    qsizetype at = 0;
    // Splitting on LF leaves the CR on each piece, so every searched line carries its CR; count
    // becomes 3 after two adds to one entry. Searching from the previous hit checks the order.
    for (QByteArray line : original.split('\n')) {
        if (line.startsWith("count="))
            line = "count=3\r";
        if (line.isEmpty())
            continue;
        at = now.indexOf(line, at);
        ASSERT_GE(at, 0) << line.toStdString();
    }
    // A doubled LF would mean some line was written with a bare LF.
    EXPECT_FALSE(now.contains("\n\n")) << "line ends stay CRLF";

    // Read back the way the console reads it.
    const tk::IniFile read(ini);
    EXPECT_EQ(read.ReadInteger("DB", "Count", 0), 3);
    EXPECT_EQ(read.ReadInteger("DB", "Default", 0), 2);
    EXPECT_EQ(read.ReadString("DB", "Other", ""), "kept");
    EXPECT_EQ(Unscramble(read.ReadString("DB", "Login", ""), kxCredentialKey), "sa");
    EXPECT_EQ(Unscramble(read.ReadString("DB", "Pswd", ""), kxCredentialKey), "pw");
    EXPECT_EQ(read.ReadString("DB2", "Host", ""), "127.0.0.1,1433");
    EXPECT_EQ(read.ReadString("DB2", "Alias", ""), " spaced ");
    EXPECT_EQ(Unscramble(read.ReadString("DB2", "Login", ""), kxCredentialKey), "O'Brien");
    EXPECT_EQ(Unscramble(read.ReadString("DB2", "Pswd", ""), kxCredentialKey), "s3cr;t");
    EXPECT_EQ(read.ReadString("DB3", "DbPostfix", ""), "X");
    // A shared entry gets no Login of its own; the absent default shows the key is missing.
    EXPECT_EQ(read.ReadString("DB3", "Login", "absent"), "absent");

    const ToolRun list = kxdbini({"list", ini});
    ASSERT_EQ(list.code, 0);
    EXPECT_TRUE(list.out.contains("login=O'Brien"));
    EXPECT_TRUE(list.out.contains("(shared)"));
    EXPECT_FALSE(list.out.contains("s3cr")) << "passwords are never listed";
    // Neither the plain password nor its scrambled form may appear in the listing.
    EXPECT_FALSE(list.out.contains(read.ReadString("DB2", "Pswd", "")));
}

// The transport keys: add and set write them as the console reads them, list
// shows what each entry takes; a value the console would refuse is refused
// here, naming the entry, and nothing is written.
TEST(Kxdbini, TransportKeysAreWrittenAsTheConsoleTakesThemOrRefused)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("DB.ini");
    // The blank in the file name shows that a path with a single blank is accepted.
    QFile ca(dir.filePath("site ca.pem"));
    ASSERT_TRUE(ca.open(QIODevice::WriteOnly));
    ca.write("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
    ca.close();
    // Creates DB1; the next call adds DB2 with transport options, where the certificate name
    // differs from the host only in case and is accepted.
    const QStringList plain{"add", ini, "--host", "db.example,1433", "--name", "KX", "--shared"};
    ASSERT_EQ(kxdbini(plain).code, 0);
    ToolRun r = kxdbini(QStringList(plain) << "--encrypt"
                                           << "Require"
                                           << "--ca-file" << ca.fileName() << "--cert-host"
                                           << "DB.example");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The CA file exists and is readable, so no warning is expected.
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    // A relative path is made absolute: the console is not started where
    // the tool ran. One that cannot be read here is written with a warning.
    QProcess inDir;
    inDir.setWorkingDirectory(dir.path());
    inDir.start(QStringLiteral(KXDBINI_PATH),
                {"set", ini, "1", "--ca-file", "other.pem", "--encrypt", "request"});
    ASSERT_TRUE(inDir.waitForFinished(30000));
    EXPECT_EQ(inDir.exitCode(), 0);
    EXPECT_TRUE(inDir.readAllStandardError().contains("cannot be read here"));
    // --shared edits [DB]; SYSTEM is stored as system, as Require above is stored as require.
    r = kxdbini({"set", ini, "--shared", "--encrypt", "require", "--ca-file", "SYSTEM"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // DB3 has no transport keys of its own, so the listing shows the shared ones for it.
    r = kxdbini(QStringList(plain) << "--alias"
                                   << "Third");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();

    const tk::IniFile read(ini);
    EXPECT_EQ(read.ReadString("DB1", "Encrypt", ""), "request");
    EXPECT_EQ(read.ReadString("DB1", "CAFile", ""), QFile::encodeName(dir.filePath("other.pem")));
    EXPECT_EQ(read.ReadString("DB2", "Encrypt", ""), "require");
    EXPECT_EQ(read.ReadString("DB2", "CAFile", ""), QFile::encodeName(ca.fileName()));
    EXPECT_EQ(read.ReadString("DB2", "CertHost", ""), "DB.example");
    EXPECT_EQ(read.ReadString("DB", "Encrypt", ""), "require");
    EXPECT_EQ(read.ReadString("DB", "CAFile", ""), "system");

    const ToolRun list = kxdbini({"list", ini});
    ASSERT_EQ(list.code, 0);
    const QList<QByteArray> lines = list.out.split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[1].endsWith("\tencrypt=request\tca-file=" +
                                  QFile::encodeName(dir.filePath("other.pem")) + "\tcert-host="))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith("\tencrypt=require\tca-file=" + QFile::encodeName(ca.fileName()) +
                                  "\tcert-host=DB.example"))
        << lines[2].toStdString();
    EXPECT_TRUE(lines[3].endsWith("\tencrypt=require\tca-file=system\tcert-host="))
        << lines[3].toStdString() << ": the shared keys";

    // Refused: nothing written.
    const QByteArray before = readFile(ini);
    const struct
    {
        QStringList args;
        const char* says;
        // True when the refusal is a usage error and standard error must show the usage text.
        bool usage;
    } refused[] = {
        {{"set", ini, "1", "--encrypt", "always"}, "ENCRYPT must be request or require", true},
        {{"set", ini, "1"}, "set needs --encrypt, --ca-file or --cert-host", true},
        {{"set", ini, "9", "--encrypt", "require"}, "NUMBER must be an entry number", false},
        {{"set", ini, "1", "--host", "x"}, "unknown option", true},
        {{"set", ini, "1", "--ca-file", "/a;b.pem"},
         "the console would refuse entry 1: The CA file "
         "(CAFile) holds \";\"",
         false},
        {{"set", ini, "1", "--ca-file", "/a\tb.pem"}, "CA-FILE must not contain control", false},
        {{"set", ini, "1", "--cert-host", "other.example"},
         "the console would refuse entry 1: The certificate's name (CertHost) \"other.example\" "
         "differs from the host name \"db.example\"",
         false},
        // Entry 3 takes the shared CA: a shared name that is not its host
        // would make the console refuse it.
        {{"set", ini, "--shared", "--cert-host", "other.example"},
         "the console would refuse entry 1",
         false},
        {{"set", ini, "--shared", "--ca-file", QStringLiteral("/\u0416.pem")},
         "Windows-1252",
         false},
    };
    for (const auto& c : refused) {
        const ToolRun run = kxdbini(c.args);
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // Only a nonzero code is required here, not a particular one.
        EXPECT_NE(run.code, 0);
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
        EXPECT_EQ(run.err.contains("usage:"), c.usage) << run.err.toStdString();
        EXPECT_EQ(readFile(ini), before);
    }
}

// Count says 1 yet [DB2] already exists; the add would have become entry 2, so it exits 2, names
// [DB2] and leaves the file unchanged.
TEST(Kxdbini, RefusesToAddOverAStaleSection)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("DB.ini");
    const QByteArray original = "[DB]\nCount=1\n[DB1]\nHost=a\n[DB2]\nHost=stale\n";
    writeFile(ini, original);
    const ToolRun r = kxdbini({"add", ini, "--host", "b", "--name", "n", "--shared"});
    EXPECT_EQ(r.code, 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("[DB2]")) << r.err.toStdString();
    EXPECT_EQ(readFile(ini), original);
}

// Installed, the tool is run through a link in bin/. The catalogue it names
// is the one beside its real executable, which the console there reads.
TEST(Kxdbini, HelpNamesTheCatalogueBesideTheRealExecutable)
{
    // The symlink lives in its own temporary directory, so any mention of that directory in the
    // help text shows the link's path was used.
    QTemporaryDir links;
    const QString link = links.filePath("kxdbini");
    ASSERT_TRUE(QFile::link(QStringLiteral(KXDBINI_PATH), link));
    const ToolRun r = kxdbini({"--help"}, {}, link);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // canonicalPath resolves symlinks in the executable's own path, matching the directory the
    // real executable sits in.
    const QString catalogue =
        QFileInfo(QStringLiteral(KXDBINI_PATH)).canonicalPath() + QStringLiteral("/DB.ini");
    EXPECT_TRUE(r.out.contains(catalogue.toLocal8Bit())) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains(links.path().toLocal8Bit())) << r.out.toStdString();
}

} // namespace
