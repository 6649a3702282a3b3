#pragma once

// The process's private FreeTDS configuration (not installed): FreeTDS 1.3
// takes a CA file and the certificate check only from a freetds.conf, never
// from the connection string. Connections that need them name a section of
// this file with SERVERNAME=.

#include <QByteArray>
#include <QString>

namespace tk::db::freetds {

// Makes sure the private file holds section `name` with `body` (its lines,
// each ending in "\n"), and returns the file's path. The first call creates
// a folder of mode 0700 (in $XDG_RUNTIME_DIR, else the temporary folder)
// with the file in it (mode 0600) and names it through FREETDSCONF for the
// rest of the process, so it must come before other threads connect. The
// file is replaced whole (written beside it, then renamed over it) and only
// ever gains sections, so a connection reading it at that moment still
// finds its own; one that went missing (a cleaner of temporary folders) is
// written again. The file has no [global] section. Thread-safe. Throws
// tk::db::Error when the file cannot be written.
QString ensureSection(const QString& name, const QByteArray& body);

// The private file's path; empty until a section has been written.
QString configPath();

} // namespace tk::db::freetds
