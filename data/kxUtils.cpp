/*
 * Handles the DB.ini credential scrambling, SQL literals, the reading of connection parameter
 * texts and the mapping of stored status codes to buttons and captions. Scramble and Unscramble
 * walk the text with a 16-bit running key: each byte is XORed with the key's high byte, and the
 * key then advances from the scrambled byte. Because both directions advance from the same
 * scrambled byte, they produce the same key sequence and invert each other. The status functions
 * chain: code to button, button to caption, code to display text.
 */
#include "kxUtils.h"

#include <tk/System.h>

namespace {
constexpr std::uint16_t kMultiplier = 0xF1D9;
constexpr std::uint16_t kAddend = 0x1D5E;

std::uint16_t nextKey(std::uint8_t scrambled, std::uint16_t key)
{
    // The product is taken in 32 bits and truncated to 16, so it wraps instead of overflowing.
    return std::uint16_t((std::uint32_t(scrambled) + key) * kMultiplier + kAddend);
}
} // namespace

QByteArray Unscramble(const QByteArray& scrambled, std::uint16_t key)
{
    QByteArray result;
    // One byte for each pair of digits; an odd length rounds up, so 5 digits give 3 bytes.
    result.reserve((scrambled.size() + 1) / 2);
    for (qsizetype pos = 0; pos < scrambled.size(); pos += 2) {
        const std::uint8_t high = tk::HexDigitValue(scrambled[pos]);
        const std::uint8_t low =
            pos + 1 < scrambled.size() ? tk::HexDigitValue(scrambled[pos + 1]) : std::uint8_t(255);
        // A lone last digit "1" counts as high 1 and low 255: 16+255 = 271, and 271 % 256 = 15.
        const auto b = std::uint8_t((high * 16 + low) % 256);
        // Only the key's high byte masks the data; the low byte acts only through the next key.
        result.append(char(b ^ std::uint8_t(key >> 8)));
        key = nextKey(b, key);
    }
    return result;
}

QByteArray Scramble(const QByteArray& plain, std::uint16_t key)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray result;
    result.reserve(plain.size() * 2);
    for (char c : plain) {
        // b is the scrambled byte, the same one Unscramble decodes from the hex pair, so both
        // sides advance the key alike.
        const auto b = std::uint8_t(std::uint8_t(c) ^ std::uint8_t(key >> 8));
        result.append(digits[b >> 4]);
        result.append(digits[b & 0x0F]);
        key = nextKey(b, key);
    }
    return result;
}

QString QuoteText(const QString& text, bool DoubleInner, bool QuoteEmpty, const QString& quote,
                  bool Enclose)
{
    QString result = text;
    // A quote longer than one character is never doubled, only enclosed.
    if (DoubleInner && quote.size() == 1) {
        const QChar q = quote.front();
        // Walking backwards keeps each insertion from shifting the positions still to be visited:
        // "it's" becomes "it''s".
        for (qsizetype i = result.size() - 1; i >= 0; --i) {
            if (result[i] == q)
                result.insert(i, q);
        }
    }
    if (Enclose && (QuoteEmpty || !result.isEmpty()))
        result = quote + result + quote;
    return result;
}

QString SqlValueLiteral(const QVariant& value)
{
    const QString text = value.isNull() ? QString() : value.toString();
    // A null and an empty text both give NULL, so an empty string cannot be written as '';
    // "O'Neil" gives 'O''Neil'.
    if (text.isEmpty())
        return QStringLiteral("NULL");
    return QuoteText(text, true, true, QStringLiteral("'"), true);
}

QByteArray ParamValue(const QByteArray& params, const QByteArray& name)
{
    QByteArray text = params;
    // Everything from the first NUL on is ignored.
    if (const qsizetype nul = text.indexOf('\0'); nul >= 0)
        text.truncate(nul);
    qsizetype start = 0;
    // Using <= lets an empty last line be visited; the loop ends through the break below.
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        const QByteArray line = text.mid(start, end - start);
        const qsizetype eq = line.indexOf('=');
        // The name is compared with the whole part before the first "=": "Host = x" has the key
        // "Host " and does not match "Host", while the value may itself contain "=".
        if (eq >= 0 && line.left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
        if (end >= text.size())
            break;
        // CRLF is one line end.
        start =
            end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return {};
}

TStatusButton StatusButtonOf(std::uint8_t code)
{
    // The code is 0..255, so 100 and 200 also press Normal, and 111 and 211 press Demand.
    switch (code % 100) {
    case 0:
        return TStatusButton::Normal;
    case 11:
        return TStatusButton::DemandForTermination;
    case 12:
        return TStatusButton::TerminateWithTimeout;
    case 21:
        return TStatusButton::DemandForTerminationExcl;
    case 22:
        return TStatusButton::TerminateWithTimeoutExcl;
    default:
        return TStatusButton::None;
    }
}

QString StatusButtonCaption(TStatusButton button)
{
    switch (button) {
    case TStatusButton::Normal:
        return QStringLiteral("Normal");
    case TStatusButton::DemandForTermination:
        return QStringLiteral("Demand");
    case TStatusButton::TerminateWithTimeout:
        return QStringLiteral("Terminate with timeout");
    case TStatusButton::DemandForTerminationExcl:
        return QStringLiteral("Demand to terminate except user:");
    case TStatusButton::TerminateWithTimeoutExcl:
        return QStringLiteral("Terminate with timeout except user:");
    case TStatusButton::None:
        break;
    }
    return QString();
}

QString StatusDisplayText(std::uint8_t code)
{
    const TStatusButton button = StatusButtonOf(code);
    // Code 5 shows "no button (code 5)".
    if (button == TStatusButton::None)
        return QStringLiteral("no button (code %1)").arg(code);
    return StatusButtonCaption(button);
}
