#pragma once

// The rows of a table-like view as the user takes them away: text for the
// clipboard and a CSV file. Both start with the shown items' captions and
// take the items in view order.

#include <QByteArray>
#include <QList>
#include <QString>

namespace tk {

class CustomGridTableView;

// Tab-separated lines ending in "\n", each value as the view shows it. A
// value holding a tab or a line break, or starting with a double quote, is
// quoted as in CSV, so that a row stays one row where it is pasted.
QString gridRowsText(const CustomGridTableView& view, const QList<int>& rows);

// RFC 4180: comma-separated, lines ending in CRLF, a field holding a comma,
// a double quote or a line break quoted with its quotes doubled; UTF-8 with
// a byte order mark, which spreadsheets need to read it as UTF-8. Dates and
// times are written as ISO 8601 ("yyyy-MM-dd HH:mm:ss", the time the value
// holds, no zone), other values as the view shows them.
QByteArray gridRowsCsv(const CustomGridTableView& view, const QList<int>& rows);

// Both forms: a value that a spreadsheet would run as a formula (starting
// with "=", "+", "-", "@", a tab or a carriage return) gets a leading
// apostrophe, so a hostile value stays text.

// Writes every row of the view as CSV to `path`: the file is replaced whole
// or, on any failure, left as it was. Throws tk::Error naming the file and
// the reason.
void exportGridCsv(const CustomGridTableView& view, const QString& path);

} // namespace tk
