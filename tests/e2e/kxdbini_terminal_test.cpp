// kxdbini on a terminal: "--password -" asks without echo, and a Ctrl-C at
// the prompt leaves the terminal as it was.
#include "KxStatusFixture.h"

#include "kxUtils.h"

#include <tk/IniFile.h>

#include <QFile>

using namespace kxtest;

namespace {

// Path of the kxdbini binary under test, taken from the KXDBINI_PATH build macro.
const QString kTool = QStringLiteral(KXDBINI_PATH);

// Reads back what kxdbini stored for a section, the Pswd key, by unscrambling it with
// kxCredentialKey.
QByteArray storedPassword(const QString& ini, const char* section)
{
    const tk::IniFile read(ini);
    return Unscramble(read.ReadString(section, "Pswd", ""), kxCredentialKey);
}

TEST(KxdbiniOnATerminal, ThePasswordIsAskedForWithoutEcho)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("DB.ini");
    const struct
    {
        QStringList args;
        const char* section;
    } cases[] = {
        {{"shared", ini, "--login", "kx", "--password", "-"}, "DB"},
        {{"add", ini, "--host", "h", "--name", "d", "--login", "kx", "--password", "-"}, "DB1"},
    };
    for (const auto& c : cases) {
        // The line is typed in UTF-8 (ä as the two bytes C3 A4), with a semicolon and a space
        // inside it.
        const TerminalRun t = runOnTerminal(kTool, c.args, "s3cr;t \xc3\xa4\n", "Password: ");
        const std::string seen = t.output.toStdString();
        EXPECT_EQ(t.code, 0) << seen;
        // After the prompt only the terminal's line end may appear, because the typed characters
        // are not echoed.
        EXPECT_TRUE(t.output.startsWith("Password: \r\n")) << seen;
        EXPECT_FALSE(t.output.contains("s3cr")) << "echoed: " << seen;
        // The password is expected back as the one Windows-1252 byte E4 for ä. Section DB is
        // checked for "shared" and DB1 for "add".
        EXPECT_EQ(storedPassword(ini, c.section), "s3cr;t \xe4") << seen;
    }

    // End of input at the prompt: nothing typed, nothing written.
    const QByteArray before = [&] {
        // Snapshot of DB.ini as the two cases left it, or empty if it cannot be opened, so the
        // Ctrl-D run can be shown to change nothing.
        QFile f(ini);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // "\x04" is Ctrl-D: the terminal's end of input when nothing has been typed on the line.
    const TerminalRun none = runOnTerminal(
        kTool, {"shared", ini, "--login", "x", "--password", "-"}, "\x04", "Password: ");
    EXPECT_EQ(none.code, 1) << none.output.toStdString();
    EXPECT_TRUE(none.output.contains("kxdbini: no PASSWORD typed")) << none.output.toStdString();
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

TEST(KxdbiniOnATerminal, CtrlCAtThePromptGivesTheEchoBack)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("DB.ini");
    // The shell lives on after the Ctrl-C and shows the terminal's settings.
    const TerminalRun t =
        runOnTerminal(QStringLiteral("/bin/sh"),
                      {"-c", QStringLiteral("trap : INT; '%1' shared '%2' --login kx --password -; "
                                            "echo \"rc=$?\"; stty -a")
                                 .arg(kTool, ini)},
                      "\x03", "Password: ");
    const QString seen = QString::fromUtf8(t.output);
    // This is the exit code of the shell's last command, stty, and not kxdbini's.
    EXPECT_EQ(t.code, 0) << seen.toStdString();
    // 130 is 128 plus SIGINT's number 2, the shell's code for a child killed by that signal.
    EXPECT_TRUE(seen.contains("rc=130")) << seen.toStdString();
    // The surrounding whitespace makes "echo" match only as a whole word, so "echoe", "echok" or
    // "-echo" do not count.
    EXPECT_TRUE(seen.contains(QRegularExpression("(^|\\s)echo(\\s|$)"))) << seen.toStdString();
    EXPECT_FALSE(seen.contains(QRegularExpression("(^|\\s)-echo(\\s|$)"))) << seen.toStdString();
    // No DB.ini was written before the interrupt, so none may exist after it.
    EXPECT_FALSE(QFile::exists(ini));
}

} // namespace
