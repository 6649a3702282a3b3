// The catalogue: reading DB.ini into the database chooser.
#include "kxDatMod.h"

#include <tk/Application.h>
#include <tk/IniFile.h>
#include <tk/System.h>

#include <QDir>

#include <algorithm>

namespace {
// A count beyond any real catalogue would only stall the window (every number
// up to Count makes an entry, with or without a section).
constexpr int kMaxCatalogueEntries = 4096;
} // namespace

void TDM::LoadDatabaseList(IDbChooser& chooser)
{
    // DB.ini is looked for beside the executable, not in the working directory; everything else is
    // done by LoadDatabaseListFrom.
    LoadDatabaseListFrom(QDir(tk::Application::ExecutableDir()).filePath(QStringLiteral("DB.ini")),
                         chooser);
}

void TDM::LoadDatabaseListFrom(const QString& iniPath, IDbChooser& chooser)
{
    const tk::IniFile ini(iniPath);
    // The missing file is tested before the unreadable one, so a missing file gives exactly the
    // header's message and an existing but unreadable file names its path and the reason.
    if (ini.notFound())
        throw tk::Error(QStringLiteral("DB.ini file not found"));
    // A file the user may not read is no empty catalogue.
    if (!ini.isOpen())
        throw tk::Error(QStringLiteral("Cannot read %1: %2")
                            .arg(QDir::toNativeSeparators(iniPath), ini.readError()));

    // The shared credentials of section DB are read once and go to every entry that has no Login
    // of its own.
    const QByteArray sharedLogin = ini.ReadString("DB", "Login", "");
    const QByteArray sharedPswd = ini.ReadString("DB", "Pswd", "");
    // The transport: the entry's own key, else the shared one.
    const auto transport = [&](const QByteArray& section, const char* key) {
        const QByteArray own = ini.ReadString(section, key, "");
        // An empty own value counts as absent, so an entry cannot clear a shared transport setting
        // by giving it empty.
        return own.isEmpty() ? ini.ReadString("DB", key, "") : own;
    };
    // A missing or negative Count runs the loop zero times; Count=10000 gives 4096 entries.
    const int count = std::min(ini.ReadInteger("DB", "Count", 0), kMaxCatalogueEntries);

    // Every number up to Count makes an entry even without a section DBn; such an entry has an
    // empty Host and the Name "Maintenance".
    for (int n = 1; n <= count; ++n) {
        auto entry = std::make_shared<TDbInfo>();
        entry->Number = n;
        const QByteArray section = "DB" + QByteArray::number(n);

        const QByteArray login = ini.ReadString(section, "Login", "");
        // Pswd follows Login: an entry with its own Login but no Pswd gets an empty password, not
        // the shared one.
        if (!login.isEmpty()) {
            entry->Login = login;
            entry->Pswd = ini.ReadString(section, "Pswd", "");
        } else {
            entry->Login = sharedLogin;
            entry->Pswd = sharedPswd;
        }
        entry->Host = ini.ReadString(section, "Host", "");
        entry->Name = ini.ReadString(section, "Name", "");
        if (entry->Name.isEmpty()) {
            const QByteArray postfix = ini.ReadString(section, "DbPostfix", "");
            // DbPostfix=Test gives the Name "Maintenance_Test".
            entry->Name = postfix.isEmpty() ? QByteArray("Maintenance") : "Maintenance_" + postfix;
        }
        entry->Encrypt = transport(section, "Encrypt");
        entry->CAFile = transport(section, "CAFile");
        entry->CertHost = transport(section, "CertHost");
        prepareTransport(*entry);
        QByteArray display = ini.ReadString(section, "Alias", "");
        if (display.isEmpty())
            display = entry->Host + " - " + entry->Name;
        // Only the display text is decoded from Windows-1252; the entry keeps the file's raw
        // bytes.
        chooser.appendItem(tk::fromWindows1252(display), std::move(entry));
    }

    const int d = ini.ReadInteger("DB", "Default", 0);
    int position = 0;
    // Default names an entry by Number. If no entry has that number, d itself is kept as the
    // position and clamped below: with Count=5, Default=9 selects the last item, and Default=0 or
    // less selects the first.
    if (d >= 1) {
        position = d;
        for (int i = 0; i < chooser.count(); ++i) {
            const TDbInfo* e = chooser.entryAt(i);
            if (e && e->Number == d) {
                position = i;
                break;
            }
        }
    }
    // On an empty chooser count()-1 is -1 and max brings it back to 0; setSelectedIndex(0) on an
    // empty list leaves nothing selected.
    position = std::min(position, chooser.count() - 1);
    position = std::max(position, 0);
    chooser.setSelectedIndex(position);
}

void TDbList::appendItem(const QString& text, std::shared_ptr<const TDbInfo> entry)
{
    m_items.push_back({text, std::move(entry)});
}

const TDbInfo* TDbList::entryAt(int index) const
{
    return index >= 0 && index < count() ? m_items[size_t(index)].entry.get() : nullptr;
}

void TDbList::setSelectedIndex(int index)
{
    // An out-of-range position clears the selection rather than being clamped.
    m_selected = index >= 0 && index < count() ? index : -1;
}

QString TDbList::textAt(int index) const
{
    return index >= 0 && index < count() ? m_items[size_t(index)].text : QString();
}
