/*
 * Keeps the list of grid view classes that can be picked, each with a display description, and
 * copies each one into the shared ClassRegistry under its unqualified class name so it can be
 * created by name. The constructor registers the eight built-in views, and instance() returns one
 * registry that is made on first call. Register skips invalid or already listed classes and
 * re-sorts by description while sorting is on. Unregister removes the first match from both
 * registries.
 */
#include "tk/GridViewRegistry.h"

#include <algorithm>

namespace tk {

// Strips any namespace qualifier: "tk::GridTableView" gives "GridTableView", and a name with no
// colon is returned whole.
QString gridClassName(const QMetaObject* meta)
{
    QString name = QString::fromLatin1(meta->className());
    const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
    return colon >= 0 ? name.mid(colon + 1) : name;
}

GridViewRegistry::GridViewRegistry()
{
    Register(GridViewClass::of<GridTableView>(), QStringLiteral("Table"));
    Register(GridViewClass::of<GridBandedTableView>(), QStringLiteral("Banded Table"));
    Register(GridViewClass::of<GridCardView>(), QStringLiteral("Cards"));
    Register(GridViewClass::of<GridChartView>(), QStringLiteral("Chart"));
    Register(GridViewClass::of<GridDBTableView>(), QStringLiteral("DB Table"));
    Register(GridViewClass::of<GridDBBandedTableView>(), QStringLiteral("DB Banded Table"));
    Register(GridViewClass::of<GridDBCardView>(), QStringLiteral("DB Cards"));
    Register(GridViewClass::of<GridDBChartView>(), QStringLiteral("DB Chart"));
}

GridViewRegistry& GridViewRegistry::instance()
{
    static GridViewRegistry registry;
    return registry;
}

void GridViewRegistry::Register(GridViewClass cls, const QString& description)
{
    if (!cls.isValid() || isRegistered(cls))
        return;
    m_entries.append(Entry{cls, description});
    ClassRegistry::instance().registerClass(gridClassName(cls.meta), cls.create);
    // The list is kept in description order only while sorting is on; SetSorted(true) sorts the
    // entries already present.
    if (m_sorted)
        sort();
}

void GridViewRegistry::Unregister(GridViewClass cls)
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).viewClass == cls) {
            m_entries.removeAt(i);
            ClassRegistry::instance().unregisterClass(gridClassName(cls.meta));
            return;
        }
    }
}

bool GridViewRegistry::isRegistered(GridViewClass cls) const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const Entry& e) { return e.viewClass == cls; });
}

GridViewClass GridViewRegistry::findByClassName(const QString& className) const
{
    // A class matches by its own name or by its qualifier-free meta name, and the first registered
    // match wins; an unknown name gives an invalid class.
    for (const Entry& e : m_entries)
        if (e.viewClass.name() == className || gridClassName(e.viewClass.meta) == className)
            return e.viewClass;
    return {};
}

QString GridViewRegistry::description(GridViewClass cls) const
{
    for (const Entry& e : m_entries)
        if (e.viewClass == cls)
            return e.description;
    return {};
}

void GridViewRegistry::SetSorted(bool sorted)
{
    m_sorted = sorted;
    if (sorted)
        sort();
}

void GridViewRegistry::sort()
{
    // The sort is stable, so descriptions that are equal ignoring case keep their registration
    // order.
    std::stable_sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
        return QString::compare(a.description, b.description, Qt::CaseInsensitive) < 0;
    });
}

} // namespace tk
