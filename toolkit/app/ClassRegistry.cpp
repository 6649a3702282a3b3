/*
 * Maps class names to factory functions in one process-wide registry, so form loading can create
 * objects from the names in form files. create returns null for a name that has no factory.
 * classNames returns the names sorted.
 */
#include "tk/ClassRegistry.h"

namespace tk {

ClassRegistry& ClassRegistry::instance()
{
    static ClassRegistry registry;
    return registry;
}

void ClassRegistry::registerClass(const QString& className, Factory factory)
{
    m_factories.insert(className, std::move(factory));
}

void ClassRegistry::unregisterClass(const QString& className)
{
    m_factories.remove(className);
}

bool ClassRegistry::isRegistered(const QString& className) const
{
    return m_factories.contains(className);
}

QStringList ClassRegistry::classNames() const
{
    QStringList names = m_factories.keys();
    names.sort();
    return names;
}

QObject* ClassRegistry::create(const QString& className, QObject* parent) const
{
    auto it = m_factories.constFind(className);
    if (it == m_factories.constEnd())
        return nullptr;
    return (*it)(parent);
}

} // namespace tk
