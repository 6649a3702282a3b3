#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace tk {

// The one source of the texts that editors and grids show for dates and
// times, and read back from typed text: the system locale's short date
// format, and for a date and time that format followed by the locale's time
// of day with seconds (as a desktop's date-and-time controls show them).
// Only texts follow the locale; values and their order never do.
//
// QLocale::system() reads the environment once (LC_ALL, LC_TIME, LANG on
// Unix), so a process shows one locale for its whole life. GUI thread only.

QString dateFormat();
QString dateTimeFormat();

QString dateText(const QDate& date);
// Date and time, or the date alone when `withTime` is false.
QString dateTimeText(const QDateTime& value, bool withTime = true);

// Reads a typed date, with or without a time of day (midnight then), in the
// formats above; a two-digit year falls within 50 years of the current one.
// Invalid when the text reads as neither.
QDateTime parseDateTime(const QString& text);

} // namespace tk
