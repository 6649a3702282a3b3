// Credentials, SQL literals and the connection parameter text.
#include "kxUtils.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

// One row of the Unscramble table. The name labels a failure and becomes the generated test name,
// scrambled is the hex text to read, key is the start key, and plainHex is the expected result
// written as lower-case hex so that non-printable bytes compare readably.
struct UnscrambleCase
{
    const char* name;
    QByteArray scrambled;
    std::uint16_t key;
    QByteArray plainHex;
};

// Expected bytes worked out by hand from the key schedule (multiplier 0xF1D9,
// addend 0x1D5E); the start key's high byte 0x2F is the first XOR mask.
const UnscrambleCase kUnscrambleCases[] = {
    {"empty", "", 0x2F86, ""},
    {"zero byte", "00", 0x2F86, "2f"},
    {"mask cancels to NUL", "2F", 0x2F86, "00"},
    {"lower case", "ff", 0x2F86, "d0"},
    {"upper case", "FF", 0x2F86, "d0"},
    {"two bytes roll the key with the scrambled byte", "5C14", 0x2F86, "7361"},
    {"odd length pairs the last digit with 255", "abc", 0x2F86, "84a8"},
    {"non-digits count 255 in both places", "zz", 0x2F86, "c0"},
    {"non-digit high gives 240", "z0", 0x2F86, "df"},
    {"non-digit low gives 255", "0z", 0x2F86, "d0"},
    {"non-digit keeps the pairing", "g1A2", 0x2F86, "de9b"},
    {"other start key", "00", 0x1234, "12"},
    {"other start key rolls differently", "5c1D", 0x1234, "4e74"},
};

// Empty fixture whose only job is to carry one UnscrambleCase into each generated test.
class UnscrambleVectors : public ::testing::TestWithParam<UnscrambleCase>
{};

TEST_P(UnscrambleVectors, GivesTheBytes)
{
    const auto& c = GetParam();
    // The result is compared through toHex, so any byte value shows as two lower-case digits; the
    // row name is streamed to show which row failed.
    EXPECT_EQ(Unscramble(c.scrambled, c.key).toHex(), c.plainHex) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Credentials, UnscrambleVectors, ::testing::ValuesIn(kUnscrambleCases),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so every
                             // other character of the row name becomes an underscore; "zero byte"
                             // turns into zero_byte. Two rows whose names map to the same text
                             // would clash, so row names must stay distinct after this mapping.
                             std::string n = info.param.name;
                             for (char& c : n)
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return n;
                         });

TEST(Unscramble, EveryPairYieldsOneByteAndLaterBytesDependOnEarlierPairs)
{
    // Uses the library's own kxCredentialKey rather than a literal key, so these checks follow
    // whatever start key the library defines.
    EXPECT_EQ(Unscramble("5C14", kxCredentialKey), QByteArray("sa"));
    // Same second pair, different first pair: the key for the second byte moves.
    const QByteArray a = Unscramble("5C14", kxCredentialKey);
    const QByteArray b = Unscramble("5D14", kxCredentialKey);
    EXPECT_NE(a[0], b[0]);
    EXPECT_NE(a[1], b[1]);
    // Three digits give two bytes: the lone last digit still forms a pair (the table shows it
    // paired with 255), so the length rounds up, not down.
    EXPECT_EQ(Unscramble("123", kxCredentialKey).size(), 2);
}

TEST(Scramble, IsTheInverseInUpperCaseDigits)
{
    // Covers every byte value from 0 to 255, so the round trip also holds for NUL, high bytes and
    // the quote character.
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    // The empty array is included: it must scramble to empty text and come back empty.
    for (const QByteArray& plain : {QByteArray(), QByteArray("sa"), QByteArray("O'Brien"), all}) {
        const QByteArray hex = Scramble(plain, kxCredentialKey);
        // Each plain byte becomes exactly two hex digits, so the scrambled text is twice as long.
        EXPECT_EQ(hex.size(), plain.size() * 2);
        // Comparing with its own upper-cased copy proves Scramble writes no lower-case letter.
        EXPECT_EQ(hex, hex.toUpper());
        EXPECT_EQ(Unscramble(hex, kxCredentialKey), plain);
        // Unscramble reads hex digits in either case, so the lower-cased text must give the same
        // bytes.
        EXPECT_EQ(Unscramble(hex.toLower(), kxCredentialKey), plain);
    }
    // Pins one exact output, so a changed key schedule is caught even if it still inverts itself.
    EXPECT_EQ(Scramble("sa", kxCredentialKey), QByteArray("5C14"));
}

// Inputs and result of one QuoteText call. The rows show that doubleInner doubles the quote inside
// the text, quoteEmpty decides whether empty text is still enclosed, and enclose wraps the result
// in the quote.
struct QuoteCase
{
    QString text;
    bool doubleInner;
    bool quoteEmpty;
    QString quote;
    bool enclose;
    QString expected;
};

TEST(QuoteText, Table)
{
    // For example, O'Brien has its one quote doubled and is then enclosed. Empty text becomes a
    // pair of quotes only when quoteEmpty is set; otherwise it stays empty even with enclose on.
    const QuoteCase cases[] = {
        {"O'Brien", true, true, "'", true, "'O''Brien'"},
        {"''", true, true, "'", true, "''''''"},
        {"'a'", true, false, "'", false, "''a''"},
        {"", true, true, "'", true, "''"},
        {"", true, false, "'", true, ""},
        {"x", true, false, "'", true, "'x'"},
        {"it's", false, false, "'", true, "'it's'"},
        {"a\"b", true, true, "\"", true, "\"a\"\"b\""},
        // A two-character quote doubles nothing but still encloses.
        {"a'b", true, true, "''", true, "''a'b''"},
        {"a''b", true, false, "''", false, "a''b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuoteText(c.text, c.doubleInner, c.quoteEmpty, c.quote, c.enclose), c.expected)
            << c.text.toStdString() << " / " << c.quote.toStdString();
    }
}

TEST(SqlValueLiteral, Table)
{
    // A null QVariant, a null string and an empty string all give the SQL word NULL. Any other
    // value is quoted with its inner quotes doubled, so text carrying a statement stays inside one
    // literal; a number is quoted as text too.
    const std::pair<QVariant, QString> cases[] = {
        {QVariant(), "NULL"},
        {QVariant(QString()), "NULL"},
        {QVariant(QStringLiteral("")), "NULL"},
        {QVariant(QStringLiteral("jsmith")), "'jsmith'"},
        {QVariant(QStringLiteral("O'Brien")), "'O''Brien'"},
        {QVariant(QStringLiteral("x'; DELETE FROM _Params; --")), "'x''; DELETE FROM _Params; --'"},
        {QVariant(42), "'42'"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(SqlValueLiteral(value), expected) << expected.toStdString();
}

TEST(ParamValue, Table)
{
    // Lines are name=value pairs separated by CRLF, with a CRLF after the last one as well.
    const QByteArray standard = "Host=srv\r\nDatabase=KX\r\nLogin=sa\r\nPswd=secret\r\n";
    struct Case
    {
        QByteArray text;
        QByteArray name;
        QByteArray expected;
    };
    // The rows show the rules. Names match case-insensitively, and lines may end in CR, LF or
    // CRLF. The first of duplicate names wins, and only the first '=' splits a line. A name must
    // match a whole key starting at the line start, so neither HostName nor " Host" matches Host.
    // Text after a NUL byte is never reached, and a missing name gives empty.
    const Case cases[] = {
        {standard, "Host", "srv"},
        {standard, "Pswd", "secret"},
        {standard, "pswd", "secret"},
        {standard, "HOST", "srv"},
        {"Pswd=p\nhost=h\rDATABASE=d", "Database", "d"},
        {"Pswd=p\nhost=h\rDATABASE=d", "Host", "h"},
        {"Host=a\r\nHost=b\r\n", "Host", "a"},
        {"Host=srv\r\n", "Pswd", ""},
        {"Login=\r\nPswd=\r\n", "Login", ""},
        {"Pswd=a=b==\r\n", "Pswd", "a=b=="},
        {"HostName=x\r\nHost=y\r\n", "Host", "y"},
        {" Host=x\r\n", "Host", ""},
        {QByteArray("Host=ab\0cd\r\nPswd=p\r\n", 19), "Host", "ab"},
        {QByteArray("Host=ab\0cd\r\nPswd=p\r\n", 19), "Pswd", ""},
        {"", "Host", ""},
        {"\r\n\r\nPswd=x", "Pswd", "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParamValue(c.text, c.name), c.expected)
            << c.text.toStdString() << " / " << c.name.toStdString();
}

} // namespace
