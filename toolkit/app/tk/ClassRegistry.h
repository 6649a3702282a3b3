#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <type_traits>

namespace tk {

// The process-wide form-loading class registry: forms name their objects by
// class name, and the loader creates them through the factory registered under
// that name. GUI thread only.
class ClassRegistry
{
public:
    // Creates an object owned by `parent` (a widget parent when both are widgets).
    using Factory = std::function<QObject*(QObject* parent)>;

    static ClassRegistry& instance();

    // Registering a name again replaces its factory.
    void registerClass(const QString& className, Factory factory);
    template <class T> void registerClass(const QString& className)
    {
        registerClass(className, [](QObject* parent) -> QObject* { return construct<T>(parent); });
    }
    void unregisterClass(const QString& className);
    bool isRegistered(const QString& className) const;
    QStringList classNames() const;

    // nullptr when the name is not registered.
    QObject* create(const QString& className, QObject* parent) const;

    template <class T> static QObject* construct(QObject* parent)
    {
        if constexpr (std::is_base_of_v<QWidget, T>) {
            // Widgets live under widgets only.
            return new T(parent && parent->isWidgetType() ? static_cast<QWidget*>(parent)
                                                          : nullptr);
        } else {
            return new T(parent);
        }
    }

private:
    QHash<QString, Factory> m_factories;
};

} // namespace tk
