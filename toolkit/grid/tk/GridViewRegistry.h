#pragma once

// The registry of view kinds and the form names of the grid's classes.

#include "tk/ClassRegistry.h"
#include "tk/GridViews.h"

#include <QList>
#include <QString>

namespace tk {

// The registry of view kinds: (description, view class) pairs. Registering
// a view kind also makes its class form-loadable, and removing it withdraws
// it. Adding a present class does nothing; removing an absent one does
// nothing; while sorted, an addition re-sorts. It starts with the toolkit's
// eight view kinds. Process-wide; GUI thread only.
class GridViewRegistry
{
public:
    struct Entry
    {
        GridViewClass viewClass;
        QString description;
    };

    static GridViewRegistry& instance();

    void Register(GridViewClass cls, const QString& description);
    void Unregister(GridViewClass cls);
    bool isRegistered(GridViewClass cls) const;
    GridViewClass findByClassName(const QString& className) const;
    QString description(GridViewClass cls) const;
    QList<Entry> entries() const { return m_entries; }
    int Count() const { return int(m_entries.size()); }
    bool Sorted() const { return m_sorted; }
    void SetSorted(bool sorted);

private:
    GridViewRegistry();
    void sort();
    QList<Entry> m_entries;
    bool m_sorted = false;
};

// The form class name of a grid class: its class name without a namespace.
QString gridClassName(const QMetaObject* meta);

// Registers a grid class for form loading under its class name.
template <class T> void registerGridFormClass()
{
    ClassRegistry::instance().registerClass<T>(gridClassName(&T::staticMetaObject));
}
template <class T> void unregisterGridFormClass()
{
    ClassRegistry::instance().unregisterClass(gridClassName(&T::staticMetaObject));
}

} // namespace tk
