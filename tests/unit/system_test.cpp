/*
 * Unit tests for small helpers in tk/System.h: hex digit values, shortening a host name to a
 * computer name, and conversion between QString and the Windows-1252 single-byte code page. The
 * code page tests check each byte of 0x80-0x9F in both directions and that all 256 bytes
 * round-trip. They also check that characters outside the page become '?' while the helpers report
 * the first such character found.
 */
#include <tk/System.h>

#include <gtest/gtest.h>

// HexDigitValue returns 255 for anything that is not a hex digit. The loop tries the ASCII
// neighbours of the digit and letter ranges ('/' before '0', ':' after '9', '@' before 'A', '`'
// before 'a'), where an off-by-one range check would go wrong.
TEST(System, HexDigitValues)
{
    EXPECT_EQ(tk::HexDigitValue('0'), 0);
    EXPECT_EQ(tk::HexDigitValue('9'), 9);
    EXPECT_EQ(tk::HexDigitValue('A'), 10);
    EXPECT_EQ(tk::HexDigitValue('f'), 15);
    for (char c : {'g', 'G', ' ', '\0', '/', ':', '@', '`'})
        EXPECT_EQ(tk::HexDigitValue(c), 255) << int(c);
}

// shortComputerName keeps the part before the first dot, then at most 15 bytes:
// "a-very-long-host-name-indeed" becomes its first 15 characters, "a-very-long-hos". The live
// ComputerName depends on the machine, so only those two properties are checked for it.
TEST(System, ComputerNameIsShortAndAtMostFifteenBytes)
{
    EXPECT_EQ(tk::shortComputerName("box1"), "box1");
    EXPECT_EQ(tk::shortComputerName("box1.example.org"), "box1");
    EXPECT_EQ(tk::shortComputerName("a-very-long-host-name-indeed"), "a-very-long-hos");
    EXPECT_EQ(tk::shortComputerName(""), "");
    const QByteArray name = tk::ComputerName();
    EXPECT_LE(name.size(), 15);
    EXPECT_FALSE(name.contains('.'));
}

// The Western single-byte code page as Windows has it: 0x80-0x9F carry
// typographic characters (not Latin-1's control characters), and the five
// bytes Windows leaves unassigned map to the control character of their value.
TEST(Windows1252, TheBytes0x80To0x9FBothWays)
{
    const struct
    {
        unsigned char byte;
        char16_t character;
    } table[] = {
        {0x80, u'\u20AC'}, {0x81, u'\u0081'}, {0x82, u'\u201A'}, {0x83, u'\u0192'},
        {0x84, u'\u201E'}, {0x85, u'\u2026'}, {0x86, u'\u2020'}, {0x87, u'\u2021'},
        {0x88, u'\u02C6'}, {0x89, u'\u2030'}, {0x8A, u'\u0160'}, {0x8B, u'\u2039'},
        {0x8C, u'\u0152'}, {0x8D, u'\u008D'}, {0x8E, u'\u017D'}, {0x8F, u'\u008F'},
        {0x90, u'\u0090'}, {0x91, u'\u2018'}, {0x92, u'\u2019'}, {0x93, u'\u201C'},
        {0x94, u'\u201D'}, {0x95, u'\u2022'}, {0x96, u'\u2013'}, {0x97, u'\u2014'},
        {0x98, u'\u02DC'}, {0x99, u'\u2122'}, {0x9A, u'\u0161'}, {0x9B, u'\u203A'},
        {0x9C, u'\u0153'}, {0x9D, u'\u009D'}, {0x9E, u'\u017E'}, {0x9F, u'\u0178'},
    };
    // Each byte is converted on its own, so a wrong mapping fails with that byte value printed. ok
    // starts false, which proves toWindows1252 actually sets it to true.
    for (const auto& c : table) {
        const QByteArray byte(1, char(c.byte));
        EXPECT_EQ(tk::fromWindows1252(byte), QString(QChar(c.character))) << int(c.byte);
        bool ok = false;
        EXPECT_EQ(tk::toWindows1252(QString(QChar(c.character)), &ok), byte) << int(c.byte);
        EXPECT_TRUE(ok) << int(c.byte);
    }
}

// The whole 0-255 range is converted as one string. Outside 0x80-0x9F each byte must equal its
// code point. Converting the text back must return the same 256 bytes with ok set, which also
// covers the unassigned bytes mapping to their control characters.
TEST(Windows1252, EveryByteHasOneCharacterAndComesBack)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = tk::fromWindows1252(all);
    ASSERT_EQ(text.size(), 256);
    for (int b = 0; b < 256; ++b) {
        if (b < 0x80 || b >= 0xA0) {
            EXPECT_EQ(text[b].unicode(), b) << "the same as Latin-1 outside 0x80-0x9F";
        }
    }
    bool ok = false;
    EXPECT_EQ(tk::toWindows1252(text, &ok), all);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(tk::fitsWindows1252(text));
}

// Each case gives UTF-8 input, the bytes toWindows1252 must produce and the first character the
// page lacks. Each unrepresentable character turns into a single '?', even one that QString holds
// as two UTF-16 units. ok, fitsWindows1252 and firstOutsideWindows1252 must all agree on whether
// anything was lost.
TEST(Windows1252, CharactersItCannotHoldAreNamed)
{
    const struct
    {
        const char* utf8;
        const char* bytes;
        const char* outside; // first character it cannot hold, "" for none
    } cases[] = {
        {"Zo\u00eb\u2013\u0152", "Zo\xeb\x96\x8c", ""},
        {"\u20ac \u2013 \u2122", "\x80 \x96 \x99", ""},
        {"\u0416", "?", "\u0416"},
        // Latin-1's control character U+0080 has no byte: 0x80 is the euro sign.
        {"a\u0080b", "a?b", "\u0080"},
        {"\u0141ukasz", "?ukasz", "\u0141"},
        {"smile\U0001F600!", "smile?!", "\U0001F600"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.utf8);
        // ok starts true so that a lossy case proves the call clears it.
        bool ok = true;
        EXPECT_EQ(tk::toWindows1252(text, &ok), QByteArray(c.bytes)) << c.utf8;
        EXPECT_EQ(ok, *c.outside == 0) << c.utf8;
        EXPECT_EQ(tk::fitsWindows1252(text), *c.outside == 0) << c.utf8;
        EXPECT_EQ(tk::firstOutsideWindows1252(text), QString::fromUtf8(c.outside)) << c.utf8;
    }
}
