#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstdint>

// Utility functions of the console: the credential scrambling of DB.ini, SQL
// literals and the connection parameter text. Pure functions, any thread.

// Start key of the DB.ini credentials.
constexpr std::uint16_t kxCredentialKey = 0x2F86;

// Plain bytes of a scrambled text (two hex digits per byte, either case; a
// non-digit or a missing low digit counts 255). Never fails.
QByteArray Unscramble(const QByteArray& scrambled, std::uint16_t key);

// The inverse of Unscramble under the same key: upper-case hex digits.
QByteArray Scramble(const QByteArray& plain, std::uint16_t key);

// SQL literal of a value: NULL for a null or empty text form, otherwise the
// text between apostrophes with inner apostrophes doubled.
QString SqlValueLiteral(const QVariant& value);

// The text, with every quote character doubled (DoubleInner, one-character
// quotes only) and enclosed in the quote (Enclose; an empty text only with
// QuoteEmpty).
QString QuoteText(const QString& text, bool DoubleInner, bool QuoteEmpty, const QString& quote,
                  bool Enclose);

// Value of `name` in a connection parameter text: lines end at CR, LF or
// CRLF, a NUL ends the text; the first line whose part before its first "="
// equals `name` without regard to case gives the rest of the line; empty
// when no line does.
QByteArray ParamValue(const QByteArray& params, const QByteArray& name);

// The status buttons of the console's Status group.
enum class TStatusButton
{
    None,
    Normal,                   // btnNormal
    DemandForTermination,     // btnDemandForTermination
    TerminateWithTimeout,     // btnTerminateWithTimeout
    DemandForTerminationExcl, // btnDemandForTerminationExcl
    TerminateWithTimeoutExcl, // btnTerminateWithTimeoutExcl
};

// The display rule: the button that a stored status code shows, by its low 8
// bits modulo 100 (100 shows "Normal", 111 "Demand"); None for the codes that
// press no button, which leave the one pressed before.
TStatusButton StatusButtonOf(std::uint8_t code);
// The button's caption ("Normal", "Demand", ...); empty for None.
QString StatusButtonCaption(TStatusButton button);
// What the console shows for a stored code: the caption of its button, or
// "no button (code N)".
QString StatusDisplayText(std::uint8_t code);
