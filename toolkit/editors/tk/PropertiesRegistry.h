#pragma once

#include "tk/EditProperties.h"

#include <QList>
#include <QString>

namespace tk {

// The process-wide registry of editor properties classes: a grid column's
// properties class named in a form is resolved here by exact class name, so
// only registered classes can be named. GUI thread only.
class EditPropertiesRegistry
{
public:
    struct Entry
    {
        EditPropertiesClass propertiesClass;
        QString displayName;
    };

    static EditPropertiesRegistry& instance();

    // Registering a class that is already present does nothing.
    void registerClass(EditPropertiesClass cls, const QString& displayName);
    void unregisterClass(EditPropertiesClass cls);
    bool isRegistered(EditPropertiesClass cls) const;
    // Invalid when no class of that name is registered.
    EditPropertiesClass findByClassName(const QString& className) const;
    QString displayName(EditPropertiesClass cls) const;
    QList<Entry> entries() const { return m_entries; }

private:
    QList<Entry> m_entries;
};

} // namespace tk
