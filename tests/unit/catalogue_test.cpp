/*
 * Checks how the data module reads the DB.ini catalogue into a database chooser: fallbacks from
 * section DB, the default selection, odd file contents, missing files and the path beside the
 * executable. The Catalogue fixture writes the given text to DB.ini in a fresh temporary folder,
 * runs LoadDatabaseListFrom on a FakeChooser and returns it. The tests then inspect the chooser's
 * items, its selection and how many times setSelectedIndex ran. FakeChooser takes the window
 * list's place through IDbChooser and keeps each entry it is handed.
 */
#include "kxDatMod.h"

#include <tk/Application.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The chooser as the data module sees it, recording what it is told.
class FakeChooser : public IDbChooser
{
public:
    int count() const override { return static_cast<int>(items.size()); }
    void appendItem(const QString& text, std::shared_ptr<const TDbInfo> entry) override
    {
        items.push_back({text, std::move(entry)});
    }
    const TDbInfo* entryAt(int index) const override
    {
        // An index out of range yields nullptr rather than failing.
        return index >= 0 && index < count() ? items[index].entry.get() : nullptr;
    }
    int selectedIndex() const override { return selected; }
    void setSelectedIndex(int index) override
    {
        // Every call is counted, including one with an index out of range, which is stored as -1
        // for no selection.
        ++selections;
        selected = index >= 0 && index < count() ? index : -1;
    }

    struct Item
    {
        QString text;
        std::shared_ptr<const TDbInfo> entry;
    };
    std::vector<Item> items;
    int selected = -1;
    int selections = 0;
};

class Catalogue : public ::testing::Test
{
protected:
    // EXPECT_TRUE is used because gtest's ASSERT macros work only in functions that return void.
    FakeChooser load(const QByteArray& ini)
    {
        QFile f(m_dir.filePath("DB.ini"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ini);
        f.close();
        FakeChooser chooser;
        // A new parentless module for each load, so no state carries over between loads.
        TDM dm(nullptr);
        dm.LoadDatabaseListFrom(m_dir.filePath("DB.ini"), chooser);
        return chooser;
    }

    QTemporaryDir m_dir;
};

// Section DB gives the count and the shared Login and Pswd. An entry with its own Login uses its
// own pair, with an empty Pswd if it has none; an entry without a Login takes both shared values,
// even when it has a Pswd of its own. Name falls back to "Maintenance" (with "_" and DbPostfix
// when set), and the text is Alias or "Host - Name".
TEST_F(Catalogue, EntriesTakeTheirFallbacksAndCredentials)
{
    const auto c = load("[DB]\r\nCount=5\r\nLogin=5348\r\nPswd=AA\r\n"
                        "[DB1]\r\nHost=srv1\r\nName=Prod\r\nAlias=Production\r\n"
                        "[DB2]\r\nHost=srv2\r\nDbPostfix=Test\r\nLogin=0102\r\nPswd=0304\r\n"
                        "[DB3]\r\nHost=srv3\r\nLogin=0A0B\r\n"
                        "[DB4]\r\nName=Only\r\nPswd=FFFF\r\n");
    ASSERT_EQ(c.items.size(), 5u);
    const struct
    {
        QString text;
        QByteArray host, name, login, pswd;
    } expected[] = {
        {"Production", "srv1", "Prod", "5348", "AA"},
        {"srv2 - Maintenance_Test", "srv2", "Maintenance_Test", "0102", "0304"},
        {"srv3 - Maintenance", "srv3", "Maintenance", "0A0B", ""}, // own login, no Pswd
        {" - Only", "", "Only", "5348", "AA"}, // its own Pswd is not read without its own login
        {" - Maintenance", "", "Maintenance", "5348", "AA"}, // no section at all
    };
    for (int i = 0; i < 5; ++i) {
        const auto& e = *c.items[i].entry;
        EXPECT_EQ(c.items[i].text, expected[i].text) << i;
        EXPECT_EQ(e.Host, expected[i].host) << i;
        EXPECT_EQ(e.Name, expected[i].name) << i;
        EXPECT_EQ(e.Login, expected[i].login) << i;
        EXPECT_EQ(e.Pswd, expected[i].pswd) << i;
        // Number is the 1-based section number, so the fifth entry gets 5 although it has no
        // section.
        EXPECT_EQ(e.Number, i + 1);
    }
}

// The transport keys: the entry's own key wins, an empty one takes the shared
// key of section DB, unlike the credentials each key on its own. The
// parameter text carries them after the four lines only when given, so an
// entry without them makes the same text as ever.
TEST_F(Catalogue, TransportKeysTakeTheSharedDefaultsKeyByKey)
{
    // Key names match in any case (encrypt, CAFILE) and values are kept as written; a quoted empty
    // CAFile counts as empty.
    const auto c = load("[DB]\r\nCount=4\r\nEncrypt=require\r\nCAFile=system\r\n"
                        "[DB1]\r\nHost=a\r\n"
                        "[DB2]\r\nHost=b\r\nencrypt=Request\r\nCAFILE=/etc/kx/ca.pem\r\n"
                        "CertHost=b\r\n"
                        "[DB3]\r\nHost=c\r\nEncrypt=\r\nCAFile=\"\"\r\n"
                        "[DB4]\r\nHost=d\r\nEncrypt=sometimes\r\n");
    ASSERT_EQ(c.items.size(), 4u);
    const struct
    {
        QByteArray encrypt, caFile, certHost;
    } expected[] = {
        {"require", "system", ""},
        {"Request", "/etc/kx/ca.pem", "b"},
        {"require", "system", ""},   // empty own keys take the shared ones
        {"sometimes", "system", ""}, // read as it is: refused when chosen
    };
    for (int i = 0; i < 4; ++i) {
        const auto& e = *c.items[i].entry;
        EXPECT_EQ(e.Encrypt, expected[i].encrypt) << i;
        EXPECT_EQ(e.CAFile, expected[i].caFile) << i;
        EXPECT_EQ(e.CertHost, expected[i].certHost) << i;
    }

    TDM dm(nullptr);
    // This file uses LF line ends; CAFile and CertHost lines follow the four lines only for the
    // entry that sets them.
    FakeChooser chooser = load("[DB]\nCount=2\n[DB1]\nHost=a\nName=n\n"
                               "[DB2]\nHost=b\nName=n\nCAFile=/ca.pem\nCertHost=b\n");
    chooser.setSelectedIndex(0);
    EXPECT_EQ(dm.GetConnectionParams(chooser),
              QByteArray("Host=a\r\nDatabase=n\r\nLogin=\r\nPswd=\r\n"));
    chooser.setSelectedIndex(1);
    EXPECT_EQ(dm.GetConnectionParams(chooser),
              QByteArray("Host=b\r\nDatabase=n\r\nLogin=\r\nPswd=\r\nCAFile=/ca.pem\r\n"
                         "CertHost=b\r\n"));
}

// Default is a 1-based entry number clamped to the list: a value above Count selects the last
// entry, while zero, negative, non-numeric, fractional or missing values select the first. With a
// Count of zero, negative or non-numeric, nothing is listed and the selection stays -1. For
// example, Count=3 with Default=7 gives index 2.
TEST_F(Catalogue, DefaultSelectsByEntryNumberAndClamps)
{
    const struct
    {
        const char* count;
        const char* def; // nullptr: no Default key
        int selected;
    } cases[] = {
        {"3", "2", 1},   {"3", "1", 0},  {"3", "3", 2},     {"3", "7", 2},   {"3", "0", 0},
        {"3", "-4", 0},  {"3", "x", 0},  {"3", nullptr, 0}, {"3", "2.5", 0}, {"0", "2", -1},
        {"-1", "1", -1}, {"x", "1", -1}, {"1", "1", 0},
    };
    for (const auto& k : cases) {
        QByteArray ini = QByteArray("[DB]\nCount=") + k.count + "\n";
        if (k.def)
            ini += QByteArray("Default=") + k.def + "\n";
        ini += "[DB1]\nHost=a\n[DB2]\nHost=b\n[DB3]\nHost=c\n";
        const auto c = load(ini);
        EXPECT_EQ(c.selected, k.selected)
            << "Count=" << k.count << " Default=" << (k.def ? k.def : "-");
        EXPECT_EQ(c.selections, 1) << "the selection step always runs, without error";
    }
}

TEST_F(Catalogue, NamesAnyCaseAndDuplicateTextsAreListed)
{
    // DEFAULT=2 selects the second of two entries whose texts are the same.
    const auto c = load("[db]\ncount=2\nDEFAULT=2\n[Db1]\nHOST=h\nname=n\n[dB2]\nhost=h\nNAME=n\n");
    ASSERT_EQ(c.items.size(), 2u);
    EXPECT_EQ(c.items[0].text, "h - n");
    EXPECT_EQ(c.items[1].text, "h - n");
    EXPECT_EQ(c.selected, 1);
}

TEST_F(Catalogue, OddFilesReadAsTheRulesSay)
{
    // CR-only lines, binary bytes and a very long line: no crash, rules applied.
    QByteArray ini = "[DB]\rCount=2\r[DB1]\rHost=\x01\xff\rAlias=" + QByteArray(5000, 'a') + "\r";
    ini += QByteArray("\0\0garbage\xfe\r", 11);
    const auto c = load(ini);
    ASSERT_EQ(c.items.size(), 2u);
    // The 5000-character Alias is cut to 2047 characters in the shown text.
    EXPECT_EQ(c.items[0].text.size(), 2047);
    EXPECT_EQ(c.items[0].entry->Host, QByteArray("\x01\xff"));
    // The NUL bytes and garbage add no section, so entry 2 falls back to " - Maintenance".
    EXPECT_EQ(c.items[1].text, " - Maintenance");

    EXPECT_TRUE(load("").items.empty());
    // However large Count is, at most 4096 items may be listed.
    EXPECT_TRUE(load("[DB]\nCount=2147483647\n").items.size() <= 4096u)
        << "an absurd count must not stall the window";
}

// No plain file at the path: nothing there, a folder, a FIFO (which must not
// hold the reader up) or a path through a file.
TEST_F(Catalogue, MissingFileRaisesBeforeTouchingTheChooser)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("folder"));
    ASSERT_TRUE(QDir(m_dir.path() + "/folder").mkdir("DB.ini"));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("fifo"));
    // mkfifo returns 0 on success; opening a FIFO for reading can block until a writer appears.
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_dir.path() + "/fifo/DB.ini").constData(), 0644), 0);
    QFile plain(m_dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    for (const QString& path : {m_dir.filePath("DB.ini"), m_dir.filePath("folder/DB.ini"),
                                m_dir.filePath("fifo/DB.ini"), m_dir.filePath("plain/DB.ini")}) {
        SCOPED_TRACE(path.toStdString());
        FakeChooser chooser;
        TDM dm(nullptr);
        try {
            dm.LoadDatabaseListFrom(path, chooser);
            ADD_FAILURE() << "no error";
        } catch (const tk::Error& e) {
            EXPECT_EQ(e.message(), "DB.ini file not found");
        }
        // The error comes before the chooser is touched: no items and no call to setSelectedIndex.
        EXPECT_TRUE(chooser.items.empty());
        EXPECT_EQ(chooser.selections, 0);
    }
}

TEST_F(Catalogue, ProductionPathReadsTheExecutablesFolder)
{
    QFile f(m_dir.filePath("DB.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[DB]\nCount=1\n[DB1]\nAlias=Beside\n");
    f.close();
    // The executable folder is pointed at the temporary folder and cleared again below, so the
    // override does not reach other tests.
    tk::Application::SetExecutableDirForTesting(m_dir.path());
    // The working directory plays no part.
    const QString cwd = QDir::currentPath();
    // The working directory is moved away, so a DB.ini found relative to it could not make the
    // test pass.
    QDir::setCurrent(QDir::tempPath());
    FakeChooser chooser;
    TDM dm(nullptr);
    dm.LoadDatabaseList(chooser);
    // Both changes are undone before the asserts, because a failing ASSERT returns early and would
    // otherwise leave them in place.
    QDir::setCurrent(cwd);
    tk::Application::SetExecutableDirForTesting(QString());
    ASSERT_EQ(chooser.items.size(), 1u);
    EXPECT_EQ(chooser.items[0].text, "Beside");
}

} // namespace
