#include "tk/System.h"

#include <unistd.h>

#include <climits>

namespace tk {

QByteArray shortComputerName(const QByteArray& reported)
{
    QByteArray name = reported;
    const int nul = name.indexOf('\0');
    if (nul >= 0)
        name.truncate(nul);
    const int dot = name.indexOf('.');
    if (dot >= 0)
        name.truncate(dot);
    return name.left(15);
}

QByteArray ComputerName()
{
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0)
        return {};
    return shortComputerName(QByteArray(buf));
}

std::uint8_t HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    return 255;
}

} // namespace tk
