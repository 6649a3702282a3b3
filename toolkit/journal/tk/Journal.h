#pragma once

// Records for the system journal (journald), the structured log Linux
// administrators read with journalctl. A record is a list of fields, each a
// name of capital letters, digits and "_" (not starting with "_") and a
// value of any bytes, line breaks included.
//
// send() only queues the record: one thread of the library's own hands the
// records to the journal in their order (libsystemd's sd_journal_sendv), so
// that a journal that is missing (a container without systemd) or stuck
// never holds the caller up. A record the journal does not take is dropped
// without a word.
//
// For tests, a record can go to a datagram socket of the test's own instead:
// the environment variable KX_JOURNAL_SOCKET names its path, read when the
// record is queued. It receives exactly what journald would, the native
// protocol's datagram (see datagram()).

#include <QByteArray>

#include <vector>

namespace tk::journal {

struct Field
{
    QByteArray name;
    QByteArray value;
};
using Record = std::vector<Field>;

// Queues `record` and returns at once. Fields with an invalid name are left
// out. Any thread.
void send(Record record);

// Waits at most `ms` milliseconds until every queued record has been handed
// on; false when some still wait (a journal that does not take them). For a
// short-lived program before it ends. Any thread.
bool flush(int ms);

// The record as one datagram of journald's native protocol: "NAME=value\n",
// or, for a value holding a line break, "NAME\n", its length as 64-bit
// little-endian, the value and "\n".
QByteArray datagram(const Record& record);

// Whether `name` may name a field.
bool validName(const QByteArray& name);

} // namespace tk::journal
