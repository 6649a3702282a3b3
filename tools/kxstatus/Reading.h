#pragma once
// What the commands read of one entry, and how they show it: shared by
// status, set and its plan.

#include "Catalogue.h"
#include "Database.h"
#include "Entries.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace kxstatus {

QString plural(int n, const char* one, const char* many);

// "cannot connect to entry 1 "Demo" (...): TEXT"
QString connectFailure(const Database& db, const QString& error);

// Connects; when it cannot, the error goes into `out` with code 2.
bool connectCollected(Database& db, EntryOutcome& out);

// The reads of the data module and the server's time, with their errors
// collected; false when any of them failed.
bool readCollected(Database& db, StatusState& s, QStringList& errors);

// The status block (entry, status, shown as, excepted user, server time).
QString statusText(const EntrySpec& entry, const StatusState& s);
QJsonObject statusJson(const EntrySpec& entry, const StatusState& s);

// Connects and reads the status, collecting every error.
struct StatusResult : EntryOutcome
{
    std::optional<StatusState> state;
};
StatusResult readStatusOf(Database& db);

void printJson(const QJsonObject& object);

} // namespace kxstatus
