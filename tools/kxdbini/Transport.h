#pragma once

#include "DbIniFile.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdio>
#include <optional>

namespace tk {
class IniFile;
}

namespace kxdbini {

// The transport keys of an entry or of section DB (Encrypt, CAFile,
// CertHost), as add and set write them; nullopt for a key not given.
struct TransportKeys
{
    std::optional<QByteArray> encrypt, caFile, certHost;
    bool any() const { return encrypt || caFile || certHost; }
};

// Reads --encrypt, --ca-file and --cert-host into `keys`. Returns the error,
// empty when the values are fine; `usage` tells a usage error (an Encrypt
// that is neither request nor require) from a value that cannot be stored.
// An empty value (allowed with `clearable`) leaves the key to section DB. A
// relative CA file is made absolute; one that cannot be read here, or holds
// no certificate, is warned about on `err` and written all the same (the
// file may be meant for the machines that run the console).
QString readTransportOptions(const QHash<QString, QString>& options, bool clearable,
                             TransportKeys& keys, bool& usage, std::FILE* err);

void writeTransport(DbIniFile& ini, const QByteArray& section, const TransportKeys& keys);

// Why the console, with the build's ODBC driver, would refuse the transport
// of entry `number` of the catalogue `content` before any attempt; empty
// when it would not.
QString transportRefusal(const QByteArray& content, int number);

// "\tencrypt=...\tca-file=...\tcert-host=..." of the keys entry `section`
// takes (its own or the shared ones), for list; empty when it takes none.
QByteArray transportListing(const tk::IniFile& ini, const QByteArray& section);

} // namespace kxdbini
