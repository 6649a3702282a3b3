#pragma once

#include "Cli.h"
#include "kxDatMod.h"

#include <QString>

#include <vector>

namespace kxstatus {

// One entry of the catalogue as a worker takes it: copies of its own, so
// that the threads working on several entries share nothing.
struct EntrySpec
{
    TDbInfo info;
    QString text; // the display text
};

// "entry 1 "Demo" (127.0.0.1,1433, database demo)"
QString describe(const EntrySpec& entry);

// The catalogue (DB.ini) and the entries a run works on. Read on the main
// thread, before any worker starts.
class Catalogue
{
public:
    // Reads Options::iniPath, or DB.ini beside the executable; Failure
    // (ExitDatabase) when it cannot be read or lists nothing.
    explicit Catalogue(const Options& options);

    const QString& path() const { return m_iniPath; }
    int count() const { return m_list.count(); }
    EntrySpec entry(int index) const;

    // The entries the options name, in the catalogue's order, each once:
    // --all every one, --db each one named (Failure, ExitUsage, for a name
    // that fits none or several), else the default entry.
    std::vector<int> chosen(const Options& options) const;

private:
    TDbList m_list;
    QString m_iniPath;
};

} // namespace kxstatus
