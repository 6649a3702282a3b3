#include <tk/System.h>

#include <gtest/gtest.h>

TEST(System, HexDigitValues)
{
    EXPECT_EQ(tk::HexDigitValue('0'), 0);
    EXPECT_EQ(tk::HexDigitValue('9'), 9);
    EXPECT_EQ(tk::HexDigitValue('A'), 10);
    EXPECT_EQ(tk::HexDigitValue('f'), 15);
    for (char c : {'g', 'G', ' ', '\0', '/', ':', '@', '`'})
        EXPECT_EQ(tk::HexDigitValue(c), 255) << int(c);
}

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
