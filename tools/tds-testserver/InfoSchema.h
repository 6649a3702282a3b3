#pragma once
// The INFORMATION_SCHEMA views COLUMNS and TABLES as SQL Server answers them:
// an in-memory database attached to each session's connection under that
// name, filled from the tables of the session's database before every
// statement that names it.

#include "Sql.h"

#include <string>

struct sqlite3;

namespace tds {

// Attaches the views' database; false with `err` set when it cannot.
bool attachInfoSchema(sqlite3* db, SqlError& err);

// Whether the statement names INFORMATION_SCHEMA.
bool namesInfoSchema(const Statement& st);

// Fills the views from the tables of `database` (the connection's main
// database) as they are now. A statement other than SELECT on them is refused
// as SQL Server refuses it.
bool prepareInfoSchema(sqlite3* db, const std::string& database, const Statement& st,
                       SqlError& err);

} // namespace tds
