#include "tk/DateTimeFormat.h"

#include <QLocale>
#include <QRegularExpression>

namespace tk {

namespace {

// The locale's long time format without its time zone ("h:mm:ss AP t" in
// en_US): the short one has no seconds in most locales.
QString timeFormatWithSeconds(const QLocale& locale)
{
    const QString longFormat = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (const QChar c : longFormat) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (quoted || c != QLatin1Char('t'))
            out += c;
    }
    out = out.trimmed();
    if (out.contains(QLatin1Char('s')))
        return out;
    // A locale whose long format has no seconds: add them to the short one.
    QString shortFormat = locale.timeFormat(QLocale::ShortFormat);
    const qsizetype minutes = shortFormat.indexOf(QLatin1String("mm"));
    if (minutes >= 0)
        shortFormat.insert(minutes + 2, QLatin1String(":ss"));
    return shortFormat;
}

bool hasTwoDigitYear(const QString& format)
{
    static const QRegularExpression twoDigits(QStringLiteral("(?<!y)yy(?!y)"));
    return twoDigits.match(format).hasMatch();
}

QString withFourDigitYear(QString format)
{
    static const QRegularExpression twoDigits(QStringLiteral("(?<!y)yy(?!y)"));
    return format.replace(twoDigits, QStringLiteral("yyyy"));
}

// Qt reads "yy" as 19yy; the century that puts the year nearest today.
QDateTime nearestCentury(QDateTime value)
{
    const int thisYear = QDate::currentDate().year();
    int year = thisYear - thisYear % 100 + value.date().year() % 100;
    if (year > thisYear + 49)
        year -= 100;
    else if (year < thisYear - 50)
        year += 100;
    const QDate date(year, value.date().month(), value.date().day());
    if (!date.isValid())
        return {};
    value.setDate(date);
    return value;
}

} // namespace

QString dateFormat()
{
    return QLocale::system().dateFormat(QLocale::ShortFormat);
}

QString dateTimeFormat()
{
    const QLocale locale = QLocale::system();
    return locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') +
           timeFormatWithSeconds(locale);
}

QString dateText(const QDate& date)
{
    return QLocale::system().toString(date, dateFormat());
}

QString dateTimeText(const QDateTime& value, bool withTime)
{
    if (!withTime)
        return dateText(value.date());
    return QLocale::system().toString(value, dateTimeFormat());
}

QDateTime parseDateTime(const QString& text)
{
    const QLocale locale = QLocale::system();
    const QString typed = text.trimmed();
    for (const QString& format : {dateTimeFormat(), dateFormat()}) {
        // A four-digit year is always understood, also where the locale
        // writes two.
        QDateTime value = locale.toDateTime(typed, format);
        if (value.isValid() && hasTwoDigitYear(format))
            value = nearestCentury(value);
        if (!value.isValid() && hasTwoDigitYear(format))
            value = locale.toDateTime(typed, withFourDigitYear(format));
        if (value.isValid())
            return value;
    }
    return {};
}

} // namespace tk
