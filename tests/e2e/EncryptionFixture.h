#pragma once
// The product's path with the transport keys: a DB.ini written with them,
// read by the data module and connected to, as the console and kxstatus do.

#include "TlsFixture.h"
#include "kxDatMod.h"
#include "kxUtils.h"

#include <tk/Application.h>
#include <tk/System.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kx::test {

// One catalogue entry with the transport keys as DB.ini bytes
// (Windows-1252); an empty key is left out.
struct TransportEntry
{
    QByteArray host; // "127.0.0.1,PORT"
    QByteArray encrypt, caFile, certHost;
    bool shared = false; // the keys in section DB instead of the entry's own
    QByteArray password = "secret";
};

inline QByteArray catalogueWith(const TransportEntry& e)
{
    QByteArray keys;
    for (const auto& [key, value] : {std::pair<const char*, QByteArray>{"Encrypt", e.encrypt},
                                     {"CAFile", e.caFile},
                                     {"CertHost", e.certHost}})
        if (!value.isEmpty())
            keys += key + ("=" + value) + "\r\n";
    return "[DB]\r\nCount=1\r\n" + (e.shared ? keys : QByteArray()) + "[DB1]\r\nHost=" + e.host +
           "\r\nName=demo\r\nLogin=" + Scramble("kx", kxCredentialKey) +
           "\r\nPswd=" + Scramble(e.password, kxCredentialKey) + "\r\n" +
           (e.shared ? QByteArray() : keys);
}

// Connects the way the console does; the error text, empty when connected.
// `dm` stays connected for the caller's statements.
inline QString connectEntry(TDM& dm, const QString& iniPath, const TransportEntry& e)
{
    QFile ini(iniPath);
    if (!ini.open(QIODevice::WriteOnly) || ini.write(catalogueWith(e)) < 0)
        return QStringLiteral("cannot write %1").arg(iniPath);
    ini.close();
    TDbList chooser;
    try {
        dm.LoadDatabaseListFrom(iniPath, chooser);
        dm.ConnectTo(dm.GetConnectionParams(chooser));
    } catch (const std::exception& ex) {
        return tk::exceptionText(ex);
    }
    return QString();
}

} // namespace kx::test
