#pragma once

#include "tk/Application.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

namespace tk {

// Objects that want to hear about their form's loading (the platform's
// "Loaded" notification and the adoption of streamed child components).
class FormLoadable
{
public:
    virtual ~FormLoadable() = default;
    // The object has been created from a form; its properties and children
    // follow, then formLoaded().
    virtual void formLoading() {}
    // A child declared under this object in the form has been created and its
    // properties set.
    virtual void formChildLoaded(QObject* child) { (void)child; }
    // All properties and children of this object have been loaded.
    virtual void formLoaded() {}
};

class FormLoadError : public Error
{
public:
    using Error::Error;
};

// Builds a window from a form: a JSON document (usually a Qt resource) that
// lists objects by class name, the properties that differ from their
// defaults, their events and their children.
//
//   { "name": "frmMain", "properties": {...}, "children": [
//       { "class": "TLabel", "name": "Label1",
//         "properties": { "geometry": [8, 8, 48, 13], "text": "Active DB" } },
//       { "class": "TSpeedButton", "name": "btnNormal",
//         "events": { "clicked": "btnNormalClick" } } ] }
//
// "properties" is an object, or an array of [name, value] pairs where the
// order of setting matters. Values: numbers, texts and booleans as they are;
// enumerations and sets by their key names ("A|B"); QRect [x, y, w, h], QSize
// [w, h], QPoint [x, y], QStringList an array of texts; a property holding a
// QObject (a properties object, a style) takes a nested object of its own
// properties. Every object is created through the class registry; an unknown
// class, property, signal or handler is a FormLoadError that names it.
// Events connect a signal of the object to a handler of the window by name;
// the handler runs inside tk::guard, so no exception reaches Qt.
class FormLoader
{
public:
    using Handler = std::function<void()>;
    using Handlers = QHash<QString, Handler>;

    static void load(const QString& path, QObject* root, const Handlers& handlers);
    static void loadJson(const QByteArray& json, QObject* root, const Handlers& handlers,
                         const QString& origin = QStringLiteral("form"));

    // Connects `signalName` of `sender` to `handler` through the guard.
    static void connectHandler(QObject* sender, const QString& signalName, Handler handler);
};

} // namespace tk
