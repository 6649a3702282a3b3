#include "tk/System.h"

#include "tk/Windows1252.h"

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

QString fromWindows1252(const QByteArray& bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (char b : bytes)
        *out++ = QChar(char16_t(cp1252::toUnicode(std::uint8_t(b))));
    return text;
}

QByteArray toWindows1252(const QString& text, bool* ok)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    bool all = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int b = cp1252::fromUnicode(text[i].unicode());
        if (b < 0) {
            all = false;
            bytes.append('?');
            // A pair of surrogates is one character: one "?".
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;
        } else {
            bytes.append(char(b));
        }
    }
    if (ok)
        *ok = all;
    return bytes;
}

bool fitsWindows1252(const QString& text)
{
    return firstOutsideWindows1252(text).isEmpty();
}

QString firstOutsideWindows1252(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (cp1252::fromUnicode(text[i].unicode()) >= 0)
            continue;
        const bool pair =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        return text.mid(i, pair ? 2 : 1);
    }
    return {};
}

} // namespace tk
