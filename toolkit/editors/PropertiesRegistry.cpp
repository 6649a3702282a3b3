/*
 * Keeps one process-wide list of properties classes with their display names, in registration
 * order. Each lookup returns the first matching entry, or an empty value when none matches.
 */
#include "tk/PropertiesRegistry.h"

namespace tk {

EditPropertiesRegistry& EditPropertiesRegistry::instance()
{
    static EditPropertiesRegistry registry;
    return registry;
}

void EditPropertiesRegistry::registerClass(EditPropertiesClass cls, const QString& displayName)
{
    // Invalid classes and classes already listed are ignored, so a second registration keeps the
    // first display name.
    if (!cls.isValid() || isRegistered(cls))
        return;
    m_entries.append({cls, displayName});
}

void EditPropertiesRegistry::unregisterClass(EditPropertiesClass cls)
{
    // Removes every entry for the class, and an unknown class leaves the list unchanged.
    m_entries.removeIf([&](const Entry& e) { return e.propertiesClass == cls; });
}

bool EditPropertiesRegistry::isRegistered(EditPropertiesClass cls) const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const Entry& e) { return e.propertiesClass == cls; });
}

EditPropertiesClass EditPropertiesRegistry::findByClassName(const QString& className) const
{
    for (const auto& e : m_entries)
        if (e.propertiesClass.name() == className)
            return e.propertiesClass;
    // When no registered class has that name, a default-constructed class is returned.
    return {};
}

QString EditPropertiesRegistry::displayName(EditPropertiesClass cls) const
{
    for (const auto& e : m_entries)
        if (e.propertiesClass == cls)
            return e.displayName;
    return {};
}

} // namespace tk
