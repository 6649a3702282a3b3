#include "tk/GridExport.h"

#include "tk/Error.h"
#include "tk/GridViews.h"

#include <QDateTime>
#include <QDir>
#include <QSaveFile>

namespace tk {

namespace {

// A spreadsheet takes these first characters for the start of a formula.
QString guardFormula(const QString& value)
{
    if (value.isEmpty())
        return value;
    switch (value.front().unicode()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
        return QLatin1Char('\'') + value;
    default:
        return value;
    }
}

QString quoted(const QString& value)
{
    QString q = value;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// The clipboard gets the value as the list shows it, into a ticket or a mail;
// only the file meant for spreadsheets guards formulas.
QString textField(const QString& v)
{
    const bool quote = v.contains(QLatin1Char('\t')) || v.contains(QLatin1Char('\n')) ||
                       v.contains(QLatin1Char('\r')) || v.startsWith(QLatin1Char('"'));
    return quote ? quoted(v) : v;
}

QString csvField(const QString& value)
{
    const QString v = guardFormula(value);
    const bool quote = v.contains(QLatin1Char(',')) || v.contains(QLatin1Char('"')) ||
                       v.contains(QLatin1Char('\n')) || v.contains(QLatin1Char('\r'));
    return quote ? quoted(v) : v;
}

// A value as a file keeps it: dates and times in ISO 8601 as the value holds
// them (server time, never moved into another zone).
QString fileValue(const CustomGridItem* item, int record)
{
    const QVariant v = item->Value(record);
    if (v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    default:
        return item->GetDisplayText(record);
    }
}

template <class Field, class Value>
QString lines(const CustomGridTableView& view, const QList<int>& rows, QChar separator,
              const QString& end, Field field, Value value)
{
    const QList<CustomGridItem*>& items = view.visibleItems();
    const DataController* dc = view.DataController();
    QString out;
    const auto line = [&](auto cell) {
        for (qsizetype c = 0; c < items.size(); ++c) {
            if (c > 0)
                out += separator;
            out += field(cell(items.at(c)));
        }
        out += end;
    };
    line([](const CustomGridItem* item) { return item->Caption(); });
    for (const int row : rows) {
        const int record = dc->rowRecord(row);
        if (record >= 0)
            line([&](const CustomGridItem* item) { return value(item, record); });
    }
    return out;
}

} // namespace

QString gridRowsText(const CustomGridTableView& view, const QList<int>& rows)
{
    return lines(
        view, rows, QLatin1Char('\t'), QStringLiteral("\n"), textField,
        [](const CustomGridItem* item, int record) { return item->GetDisplayText(record); });
}

QByteArray gridRowsCsv(const CustomGridTableView& view, const QList<int>& rows)
{
    return QByteArray("\xEF\xBB\xBF") +
           lines(view, rows, QLatin1Char(','), QStringLiteral("\r\n"), csvField, fileValue)
               .toUtf8();
}

void exportGridCsv(const CustomGridTableView& view, const QString& path)
{
    QList<int> rows;
    const int n = view.DataController()->RowCount();
    rows.reserve(n);
    for (int r = 0; r < n; ++r)
        rows.append(r);
    const QByteArray data = gridRowsCsv(view, rows);
    // Written beside the file and renamed over it at the end, so a failure
    // on the way leaves the file that was there.
    QSaveFile file(path);
    const auto fail = [&](const QString& reason) {
        file.cancelWriting();
        throw Error(
            QStringLiteral("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(path), reason));
    };
    // Unbuffered, and written to the last byte: a buffered save file takes a
    // short write at its flush (a full disk, a file size limit) for success
    // and commits the cut file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail(file.errorString());
    for (qint64 done = 0; done < data.size();) {
        const qint64 n = file.write(data.constData() + done, data.size() - done);
        if (n <= 0)
            fail(file.errorString());
        done += n;
    }
    if (!file.commit())
        fail(file.errorString());
}

} // namespace tk
