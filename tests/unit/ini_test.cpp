/*
 * Checks tk::IniFile's reading rules through a table of cases. Each case gives raw file bytes, a
 * section, a key and a default, plus the string ReadString must return. A second test runs
 * toInteger over literal texts and then ReadInteger over a parsed file. A third opens a path that
 * does not exist. fromBytes builds the reader from memory, so only that last test goes to the file
 * system.
 */
#include <tk/IniFile.h>

#include <gtest/gtest.h>

namespace {

// One row of the table: what names the case in failure output, content is the whole file as raw
// bytes, and expected is compared byte for byte with ReadString's result.
struct ReadCase
{
    const char* what;
    QByteArray content;
    const char* section;
    const char* key;
    const char* def;
    QByteArray expected;
};

// Lets gtest print a failing parameter by its short description instead of dumping the struct's
// bytes.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.what;
}

class IniRead : public ::testing::TestWithParam<ReadCase>
{};

TEST_P(IniRead, FollowsTheProfileReaderRules)
{
    const ReadCase& c = GetParam();
    const auto ini = tk::IniFile::fromBytes(c.content);
    EXPECT_EQ(ini.ReadString(c.section, c.key, c.def), c.expected) << c.what;
}

// Longer than the 2047-byte limit the cut cases expect. With quotes around these 3000 x's the
// result is still exactly 2047 x's, which shows the quotes are stripped before the value is cut;
// cutting first would leave a leading quote that no longer has a partner.
const QByteArray longValue(3000, 'x');

// Test names are the case indices because the descriptions contain blanks, which gtest names
// cannot hold. The binary case builds its content with an explicit length of 16 so the embedded
// NUL byte does not end the string early. The first-section case shows that a second section
// differing only in case is not merged: Name under [db] is not found for DB, so the default comes
// back.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniRead,
    ::testing::Values(
        ReadCase{"plain", "[DB]\r\nHost=srv\r\n", "DB", "Host", "d", "srv"},
        ReadCase{"section case", "[db1]\nHost=srv\n", "DB1", "Host", "d", "srv"},
        ReadCase{"key case", "[DB1]\nHOST=srv\n", "DB1", "host", "d", "srv"},
        ReadCase{"blanks around", "[DB]\n  Host \t=  a b \t\n", "DB", "Host", "d", "a b"},
        ReadCase{"first equals sign", "[DB]\nPswd==a=b\n", "DB", "Pswd", "d", "=a=b"},
        ReadCase{"double quotes", "[DB]\nAlias=\" padded \"\n", "DB", "Alias", "d", " padded "},
        ReadCase{"single quotes", "[DB]\nAlias='x'\n", "DB", "Alias", "d", "x"},
        ReadCase{"unmatched quote kept", "[DB]\nAlias=\"x\n", "DB", "Alias", "d", "\"x"},
        ReadCase{"mixed quotes kept", "[DB]\nAlias=\"x'\n", "DB", "Alias", "d", "\"x'"},
        ReadCase{"lone quote kept", "[DB]\nAlias=\"\n", "DB", "Alias", "d", "\""},
        ReadCase{"empty value is not absent", "[DB]\nLogin=\n", "DB", "Login", "d", ""},
        ReadCase{"absent key", "[DB]\nLogin=x\n", "DB", "Pswd", "d", "d"},
        ReadCase{"absent section", "[DB]\nLogin=x\n", "DB2", "Login", "d", "d"},
        ReadCase{"key before any section", "Login=x\n[DB]\n", "DB", "Login", "d", "d"},
        ReadCase{"first key wins", "[DB]\nHost=a\nHost=b\n", "DB", "Host", "d", "a"},
        ReadCase{"first section wins", "[DB]\nHost=a\n[db]\nHost=b\nName=n\n", "DB", "Name", "d",
                 "d"},
        ReadCase{"cut to 2047", "[DB]\nAlias=" + longValue + "\n", "DB", "Alias", "d",
                 QByteArray(2047, 'x')},
        ReadCase{"quotes go before the cut", "[DB]\nAlias=\"" + longValue + "\"\n", "DB", "Alias",
                 "d", QByteArray(2047, 'x')},
        ReadCase{"CR-only line ends", "[DB]\rHost=a\rName=b\r", "DB", "Name", "d", "b"},
        ReadCase{"no final line end", "[DB]\nHost=a", "DB", "Host", "d", "a"},
        ReadCase{"comment line", "[DB]\n;Host=a\nHost=b\n", "DB", "Host", "d", "b"},
        ReadCase{"line without equals ignored", "[DB]\ngarbage\nHost=b\n", "DB", "Host", "d", "b"},
        ReadCase{"section name trimmed", "[ DB1 ]\nHost=a\n", "DB1", "Host", "d", "a"},
        ReadCase{"Latin-1 bytes kept", "[DB]\nAlias=Gr\xfc\xdf\n", "DB", "Alias", "d",
                 "Gr\xfc\xdf"},
        ReadCase{"binary bytes read as bytes", QByteArray("[DB]\nAlias=a\0b\x01\n", 16), "DB",
                 "Alias", "d", QByteArray("a\0b\x01", 4)}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::to_string(info.index); });

// toInteger accepts only an optional sign followed by decimal digits. Anything else, including a
// hex prefix, an inner blank, a lone sign or a value outside the 32-bit int range, gives 0 rather
// than an error. The pairs 2147483647/2147483648 and -2147483648 pin both ends of the range.
TEST(IniInteger, ReadsDecimalAndCountsAnythingElseAsZero)
{
    const struct
    {
        const char* text;
        int expected;
    } cases[] = {{"3", 3},
                 {"-2", -2},
                 {"+7", 7},
                 {"007", 7},
                 {"", 0},
                 {"x", 0},
                 {"3x", 0},
                 {"0x10", 0},
                 {"$10", 0},
                 {"-", 0},
                 {"1 2", 0},
                 {"2147483647", 2147483647},
                 {"2147483648", 0},
                 {"-2147483648", -2147483647 - 1},
                 {"99999999999999999999", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(tk::IniFile::toInteger(c.text), c.expected) << c.text;

    // Count is written as a quoted " 2". Unquoting removes the quotes but keeps the blank inside,
    // so toInteger sees " 2" and returns 0. The default 5 is used only when the key is absent
    // altogether.
    const auto ini = tk::IniFile::fromBytes("[DB]\nCount=\" 2\"\nDefault=\n");
    EXPECT_EQ(ini.ReadInteger("DB", "Count", 5), 0) << "quotes go, the blank inside stays";
    EXPECT_EQ(ini.ReadInteger("DB", "Default", 5), 0) << "present but empty";
    EXPECT_EQ(ini.ReadInteger("DB", "Missing", 5), 5);
}

// A path that cannot be read still gives a usable object: isOpen is false and every read falls
// back to its default.
TEST(IniFile, MissingFileHasNoSections)
{
    const tk::IniFile ini(QStringLiteral("/nonexistent/DB.ini"));
    EXPECT_FALSE(ini.isOpen());
    EXPECT_EQ(ini.ReadString("DB", "Count", "0"), "0");
}

} // namespace
