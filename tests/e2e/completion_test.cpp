// Bash completion of kxstatus and kxdbini, run by bash itself: the
// candidates at every place of a command line, and, in an interactive bash
// on a terminal with bash-completion loading the files from where the
// package installs them, each catalogue entry inserted as exactly its own
// text, whatever its quotes, $(...), backticks, globs or control characters.
#include "KxStatusFixture.h"

#include "kxUtils.h"

#include <QDir>
#include <QFile>

using namespace kxtest;

namespace {

// Directory holding the package's completion files; candidates() sources the file named after each
// tool from here, and the interactive test copies both from it.
const QString kCompletions = QStringLiteral(KX_COMPLETION_DIR);
const QString kBashCompletion = QStringLiteral("/usr/share/bash-completion/bash_completion");

class Completion : public ::testing::Test
{
protected:
    // Skipped rather than failed when the bash-completion library is absent, since every test
    // sources it. The catalogue written here serves every test except
    // NoDisplayTextThatNamesAnotherEntry, which writes its own.
    void SetUp() override
    {
        if (!QFile::exists(kBashCompletion))
            GTEST_SKIP() << "bash-completion is not installed (scripts/deps installs it)";
        // Marker paths that only a shell running an alias's "$(touch ...)" or backtick text would
        // create; TearDown fails the test if either exists.
        m_marker1 = m_dir.filePath("ran-dollar");
        m_marker2 = m_dir.filePath("ran-backtick");
        // Count=10 matches the ten aliases below, and each entry's section gets the next number,
        // so entry 3 is [DB3].
        QByteArray ini =
            "[DB]\r\nCount=10\r\nDefault=1\r\nLogin=" + Scramble("kx", kxCredentialKey) +
            "\r\nPswd=" + Scramble("secret", kxCredentialKey) + "\r\n";
        // The tenth alias repeats the first, so the catalogue holds it twice and the expected
        // candidates list it once. The empty alias writes no Alias line, and that entry is
        // expected to complete as its host and name.
        const QList<QByteArray> aliases = {
            "Production site",
            "Test \"quoted\" 'single'",
            "$(touch " + QFile::encodeName(m_marker1) + ")",
            "`touch " + QFile::encodeName(m_marker2) + "`",
            "All *",
            "Demo: a=b",
            "", // "127.0.0.1,1 - demo"
            "-n",
            "Esc\x1b[2J!",
            "Production site", // twice in the catalogue, once a candidate
        };
        for (int n = 1; n <= int(aliases.size()); ++n)
            ini += "[DB" + QByteArray::number(n) + "]\r\nHost=127.0.0.1,1\r\nName=demo\r\n" +
                   (aliases[n - 1].isEmpty() ? QByteArray() : "Alias=" + aliases[n - 1] + "\r\n");
        QFile f(iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ini);
    }

    // Runs after every test, so a completion that executed an alias anywhere in the test is
    // caught.
    void TearDown() override
    {
        EXPECT_FALSE(QFile::exists(m_marker1)) << "a display text was run as a command";
        EXPECT_FALSE(QFile::exists(m_marker2)) << "a display text was run as a command";
    }

    QString iniPath() const { return m_dir.filePath("DB.ini"); }

    // COMPREPLY of the tool's completion function for the words of a line
    // (the last one being completed), as bash-completion has loaded it.
    // `line`: COMP_LINE when the words are not simply joined by blanks (bash
    // breaks a word at "=" and ":" too).
    QStringList candidates(const QString& tool, const QStringList& words, const QString& line = {})
    {
        // The driver sources bash-completion and then the tool's file. It builds COMP_WORDS from
        // its arguments with the last one as COMP_CWORD, and puts COMP_POINT at the end of the
        // line. It then calls _<tool> the way bash passes the command, current and previous word.
        // Each reply is printed NUL-terminated, so candidates holding blanks, quotes or newlines
        // split back exactly.
        const QString driver = m_dir.filePath("driver.sh");
        QFile f(driver);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(". " + QFile::encodeName(kBashCompletion) + "\n. " +
                QFile::encodeName(kCompletions + "/" + tool) +
                "\n"
                "COMP_WORDS=(\"$@\")\n"
                "COMP_CWORD=$(($# - 1))\n"
                "COMP_LINE=${KX_LINE:-\"$*\"}\n"
                "COMP_POINT=${#COMP_LINE}\n"
                "_" +
                tool.toUtf8() +
                " \"$1\" \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
                "((${#COMPREPLY[@]} == 0)) || printf '%s\\0' \"${COMPREPLY[@]}\"\n");
        f.close();
        QStringList args = {"--norc", "--noprofile", driver};
        args << words;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without KX_LINE the driver joins the words with blanks ("$*"), which is wrong only when
        // bash broke a word at "=" or ":".
        if (!line.isEmpty())
            env.insert("KX_LINE", line);
        const Outcome r = runProgram("bash", args, {}, env);
        // A completion function that writes to stderr would scribble over the user's prompt, so
        // any stderr output fails.
        EXPECT_EQ(r.code, 0) << r.text();
        EXPECT_TRUE(r.err.isEmpty()) << r.text();
        QStringList out = r.out.split(QChar(0));
        // With candidates "a" and "b" the output is "a\0b\0", which splits into a, b and "". With
        // no candidates printf never runs, so "" splits to one empty piece and removing it leaves
        // an empty list.
        out.removeLast(); // after the last NUL
        return out;
    }

    QTemporaryDir m_dir;
    QString m_marker1, m_marker2;
};

TEST_F(Completion, CandidatesOfEveryPlace)
{
    const QString kx = QStringLiteral(KXSTATUS_PATH);
    const QString db = QStringLiteral(KXDBINI_PATH);
    const QString ini = iniPath();
    // Entry numbers 1 to 10, one for each section the fixture writes.
    const QStringList numbers = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
    const struct
    {
        const char* what;
        const char* tool;
        QStringList words;
        QStringList expected;
        // Empty unless a case needs a COMP_LINE that differs from its words joined by blanks.
        QString line = {};
    } cases[] = {
        {"commands", "kxstatus", {kx, ""}, {"status", "set", "sessions", "wait", "check", "help"}},
        {"commands by their start", "kxstatus", {kx, "se"}, {"set", "sessions"}},
        {"status names",
         "kxstatus",
         {kx, "set", ""},
         {"normal", "demand", "terminate", "demand-except", "terminate-except"}},
        {"one status only", "kxstatus", {kx, "set", "demand", ""}, {}},
        {"the options of set",
         "kxstatus",
         {kx, "set", "--"},
         {"--ini", "--db", "--all", "--parallel", "--json", "--help", "--user", "--yes",
          "--dry-run"}},
        {"the options of wait",
         "kxstatus",
         {kx, "--all", "wait", "--i"},
         {"--ini", "--interval", "--ignore"}},
        {"help's commands",
         "kxstatus",
         {kx, "help", ""},
         {"status", "set", "sessions", "wait", "check"}},
        {"entries: numbers, then display texts quoted for the bare line",
         "kxstatus",
         {kx, "--ini", ini, "--db", ""},
         numbers + QStringList{"Production\\ site", "Test\\ \\\"quoted\\\"\\ \\'single\\'",
                               "\\$\\(touch\\ " + m_marker1 + "\\)",
                               "\\`touch\\ " + m_marker2 + "\\`", "All\\ \\*", "Demo:\\ a=b",
                               "127.0.0.1\\,1\\ -\\ demo", "-n", "$'Esc\\E[2J!'"}},
        {"an entry by its start",
         "kxstatus",
         {kx, "--ini", ini, "--db", "Prod"},
         {"Production\\ site"}},
        {"within single quotes",
         "kxstatus",
         {kx, "--ini", ini, "--db", "'T"},
         {"Test \"quoted\" '\\''single'\\'''"}},
        {"within double quotes",
         "kxstatus",
         {kx, "--ini", ini, "--db", "\"E"},
         {"Esc\x1b[2J\"\\!\"\""}},
        {"after --db=",
         "kxstatus",
         {kx, "--ini", ini, "--db", "=", "Al"},
         {"All\\ \\*"},
         kx + " --ini " + ini + " --db=Al"},
        {"the --ini of the line, written --ini=",
         "kxstatus",
         {kx, "--ini=" + ini, "--db", "1"},
         {"1", "10", "127.0.0.1\\,1\\ -\\ demo"}},
        {"no catalogue, no candidate and no word",
         "kxstatus",
         {kx, "--ini", m_dir.filePath("missing.ini"), "--db", ""},
         {}},
        {"kxdbini's commands",
         "kxdbini",
         {db, ""},
         {"scramble", "unscramble", "add", "set", "shared", "default", "list", "--help"}},
        {"kxdbini add's options",
         "kxdbini",
         {db, "add", "DB.ini", "--"},
         {"--host", "--name", "--postfix", "--alias", "--login", "--password", "--shared",
          "--encrypt", "--ca-file", "--cert-host"}},
        {"kxdbini set's options",
         "kxdbini",
         {db, "set", "DB.ini", "--"},
         {"--shared", "--encrypt", "--ca-file", "--cert-host"}},
        {"the values of --encrypt",
         "kxdbini",
         {db, "set", "DB.ini", "1", "--encrypt", "r"},
         {"request", "require"}},
        {"no candidate for a certificate's host name",
         "kxdbini",
         {db, "add", "DB.ini", "--cert-host", ""},
         {}},
        {"kxdbini shared's options",
         "kxdbini",
         {db, "shared", "DB.ini", "--"},
         {"--login", "--password"}},
        {"the entry numbers of kxdbini default", "kxdbini", {db, "default", ini, ""}, numbers},
        {"the entry numbers of kxdbini set", "kxdbini", {db, "set", ini, ""}, numbers},
    };
    // SCOPED_TRACE labels each failing comparison with the case's description.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(candidates(QLatin1String(c.tool), c.words, c.line), c.expected);
    }
}

// The line as an interactive bash leaves it: the entry typed in part, Tab,
// then the line run as printf's arguments, one per line.
TEST_F(Completion, TheShellInsertsEachEntryAsItsLiteralText)
{
    // bash-completion finds the files where the package puts them.
    QTemporaryDir share;
    // bash-completion looks for a command's file under share/bash-completion/completions of each
    // XDG_DATA_DIRS entry, so this layout mirrors an installed package.
    const QString completions = share.filePath("share/bash-completion/completions");
    ASSERT_TRUE(QDir().mkpath(completions));
    for (const char* tool : {"kxstatus", "kxdbini"})
        ASSERT_TRUE(QFile::copy(kCompletions + "/" + tool, completions + "/" + tool));
    // The directory of the built tools goes first on PATH so the typed "kxstatus" runs the tool
    // under test.
    const QString bin = QFileInfo(QStringLiteral(KXSTATUS_PATH)).absolutePath();
    // An empty inputrc keeps the user's readline bindings from changing what Tab or Ctrl-A do.
    qputenv("INPUTRC", "/dev/null");
    const QByteArray setup = "unset HISTFILE; PS1='$ '; export XDG_DATA_DIRS='" +
                             QFile::encodeName(share.filePath("share")) + "'; PATH='" +
                             QFile::encodeName(bin) + "':$PATH; . " +
                             QFile::encodeName(kBashCompletion) + "\n";
    // The --ini path is single-quoted in the typed line, so a blank in the temporary path cannot
    // split it.
    const QByteArray line = "kxstatus --ini '" + QFile::encodeName(iniPath()) + "' --db";
    const struct
    {
        QByteArray typed; // after "--db"
        QByteArray value; // the argument the line then holds
    } cases[] = {
        {" Prod", "Production site"},
        {" 'Test", "Test \"quoted\" 'single'"},
        {" \"Test", "Test \"quoted\" 'single'"},
        {" \\$", "$(touch " + QFile::encodeName(m_marker1) + ")"},
        {" '`", "`touch " + QFile::encodeName(m_marker2) + "`"},
        {" Al", "All *"},
        {" Demo:", "Demo: a=b"},
        {" 127", "127.0.0.1,1 - demo"},
        {" -", "-n"},
        {" Esc", "Esc\x1b[2J!"},
        {" \"Esc", "Esc\x1b[2J!"},
        {"=Prod", "--db=Production site"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Keystrokes: the partial entry, Tab to complete it, then Ctrl-A to move to the start of
        // the line and insert a printf. Enter then prints every word of the completed line in
        // brackets, one per line, and "exit" ends the shell.
        const TerminalRun t = runOnTerminal(
            "/bin/bash", {"--norc", "--noprofile", "-i"},
            setup + line + c.typed + "\t\x01printf '[%s]\\n' \rexit\r", {}, 200, 30000);
        // Takes the last occurrence because the terminal also echoes the typed input; "[kxstatus]"
        // is the printf output of the command word itself.
        const qsizetype at = t.output.lastIndexOf("[kxstatus]\r\n");
        ASSERT_GE(at, 0) << t.output.toStdString();
        const QList<QByteArray> args = t.output.mid(at).split('\n');
        QByteArray last;
        // The terminal ends lines with "\r\n", so after splitting at '\n' each printed argument
        // looks like "[-n]\r" (size 5), and mid(1, 2) gives "-n". The last bracketed line is the
        // completed --db value.
        for (const QByteArray& a : args)
            if (a.startsWith('[') && a.endsWith("]\r"))
                last = a.mid(1, a.size() - 3);
        EXPECT_EQ(last, c.value) << t.output.toStdString();
    }
    qunsetenv("INPUTRC");
}

// A display text that --db reads as another entry ("#1" names the entry
// numbered 1) is no candidate: Tab would turn it into a choice of that other
// entry, and a set would write where it was not asked to.
TEST_F(Completion, NoDisplayTextThatNamesAnotherEntry)
{
    // A catalogue of its own, where "#1" and "1" are aliases that --db would read as the entry
    // numbered 1.
    const QString other = m_dir.filePath("other.ini");
    QFile f(other);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Count=4 matches the four sections written below.
    QByteArray ini = "[DB]\r\nCount=4\r\nDefault=1\r\n";
    const QList<QByteArray> aliases = {"Production", "#1", "1", "Test"};
    for (int n = 1; n <= int(aliases.size()); ++n)
        ini += "[DB" + QByteArray::number(n) +
               "]\r\nHost=127.0.0.1,1\r\nName=demo\r\nAlias=" + aliases[n - 1] + "\r\n";
    f.write(ini);
    f.close();
    const QString kx = QStringLiteral(KXSTATUS_PATH);
    // Only the entry numbers and the aliases that name no other entry remain; "#1" and "1" are
    // dropped even though they are display texts.
    EXPECT_EQ(candidates("kxstatus", {kx, "--ini", other, "--db", ""}),
              (QStringList{"1", "2", "3", "4", "Production", "Test"}));
    // With "#" typed, the only matching alias is "#1", and it is excluded, so there are no
    // candidates at all.
    EXPECT_EQ(candidates("kxstatus", {kx, "--ini", other, "--db", "#"}), QStringList{});
}

} // namespace
