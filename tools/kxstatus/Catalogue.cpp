// The catalogue kxstatus reads and the entries a run works on.
#include "Catalogue.h"

#include <tk/Application.h>
#include <tk/Error.h>
#include <tk/System.h>

#include <QDir>

#include <algorithm>

namespace kxstatus {

namespace {

// Builds every entry as N "text", joined by commas (for example 1 "Demo", 2 "Test"), for
// findEntry's error messages.
QString entryList(const TDbList& chooser)
{
    QStringList entries;
    for (int i = 0; i < chooser.count(); ++i)
        entries
            << QStringLiteral("%1 \"%2\"").arg(chooser.entryAt(i)->Number).arg(chooser.textAt(i));
    return entries.join(QStringLiteral(", "));
}

// Position of the entry that --db names: "#N" the entry numbered N; a number
// the entry of that number or the entry shown as that text (both at once is
// ambiguous); any other text a display text.
int findEntry(const TDbList& chooser, const QString& wanted, const QString& iniPath)
{
    // With a leading '#', only the number after it counts and display texts are not searched.
    // "#abc" is not a number, so it is matched as the whole text "#abc".
    const bool hashed = wanted.startsWith(QLatin1Char('#'));
    bool isNumber = false;
    const int number = (hashed ? wanted.mid(1) : wanted).toInt(&isNumber);
    int byNumber = -1;
    if (isNumber) {
        // When several entries share a number, the first position with that number wins.
        for (int i = 0; i < chooser.count() && byNumber < 0; ++i)
            if (chooser.entryAt(i)->Number == number)
                byNumber = i;
    }
    QList<int> byText;
    // The i != byNumber test stops the number match from also counting as a text match. So an
    // entry whose display text equals its own number is not ambiguous.
    if (!hashed || !isNumber) {
        for (int i = 0; i < chooser.count(); ++i)
            if (chooser.textAt(i) == wanted && i != byNumber)
                byText << i;
    }
    const auto entryText = [&](int i) {
        return QStringLiteral("%1 \"%2\"").arg(chooser.entryAt(i)->Number).arg(chooser.textAt(i));
    };
    if (byNumber >= 0 && byText.isEmpty())
        return byNumber;
    // For example, --db 2 where entry 2 is "Demo" and entry 5 is shown as "2" matches both, so it
    // is refused and #2 is suggested.
    if (byNumber >= 0)
        throw Failure{QStringLiteral("--db %1 is ambiguous: entry %2 by its number and entry %3 by "
                                     "its display text; --db #%4 names the entry numbered %4")
                          .arg(wanted, entryText(byNumber), entryText(byText.first()))
                          .arg(number),
                      ExitUsage};
    if (byText.size() == 1)
        return byText.first();
    if (byText.isEmpty())
        throw Failure{QStringLiteral("%1 has no entry %2; its entries are: %3")
                          .arg(iniPath, isNumber ? wanted : QStringLiteral("\"%1\"").arg(wanted),
                               entryList(chooser)),
                      ExitUsage};
    // Two or more entries share the display text, so their numbers are listed for a choice with
    // --db N.
    QStringList numbers;
    for (int i : byText)
        numbers << QString::number(chooser.entryAt(i)->Number);
    throw Failure{
        QStringLiteral("\"%1\" is the text of the entries %2 of %3; choose one by its "
                       "number with --db N (entries: %4)")
            .arg(wanted, numbers.join(QStringLiteral(" and ")), iniPath, entryList(chooser)),
        ExitUsage};
}

} // namespace

QString describe(const EntrySpec& entry)
{
    return QStringLiteral("entry %1 \"%2\" (%3, database %4)")
        .arg(entry.info.Number)
        .arg(entry.text, tk::fromWindows1252(entry.info.Host),
             tk::fromWindows1252(entry.info.Name));
}

Catalogue::Catalogue(const Options& options)
{
    // The path is worked out here only for messages. Without --ini, the load below uses the
    // reader's own default lookup rather than this path.
    m_iniPath = options.iniPath.isEmpty()
                    ? QDir(tk::Application::ExecutableDir()).filePath(QStringLiteral("DB.ini"))
                    : options.iniPath;
    // The data module reads the catalogue as the console does; this one
    // never connects.
    TDM reader(nullptr);
    try {
        if (options.iniPath.isEmpty())
            reader.LoadDatabaseList(m_list);
        else
            reader.LoadDatabaseListFrom(options.iniPath, m_list);
    } catch (const std::exception& e) {
        // The path is appended in parentheses only when the exception text does not already
        // contain it in native separators.
        const QString text = tk::exceptionText(e);
        // "Cannot read PATH: ..." names the file already.
        throw Failure{text.contains(QDir::toNativeSeparators(m_iniPath))
                          ? text
                          : QStringLiteral("%1 (%2)").arg(text, m_iniPath),
                      ExitDatabase};
    }
    // An empty catalogue is refused here, so every constructed Catalogue holds at least one entry.
    if (m_list.count() == 0)
        throw Failure{
            QStringLiteral("%1 lists no databases (Count in section [DB])").arg(m_iniPath),
            ExitDatabase};
}

EntrySpec Catalogue::entry(int index) const
{
    EntrySpec spec;
    // A null entry leaves info default-constructed, while the display text is still taken from
    // that position.
    if (const TDbInfo* info = m_list.entryAt(index))
        spec.info = *info;
    spec.text = m_list.textAt(index);
    return spec;
}

std::vector<int> Catalogue::chosen(const Options& options) const
{
    std::vector<int> positions;
    if (options.all) {
        for (int i = 0; i < m_list.count(); ++i)
            positions.push_back(i);
        return positions;
    }
    // With neither --all nor --db, the run uses only the catalogue's selected entry.
    if (options.dbs.isEmpty())
        return {m_list.selectedIndex()};
    for (const QString& wanted : options.dbs)
        positions.push_back(findEntry(m_list, wanted, m_iniPath));
    // The catalogue's order, each entry once however often it was named.
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

} // namespace kxstatus
