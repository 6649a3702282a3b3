/*
 * Builds a window's object tree from a JSON form description. loadJson parses the document and
 * hands its top object to a Loader. For each declaration the Loader sets the object name and
 * applies properties through Qt's meta-object system. It then connects events to named handlers,
 * and finally creates each child by class name from ClassRegistry and loads it the same way.
 * Objects implementing FormLoadable are told when their own loading starts and ends, and a parent
 * is told when each child is done. Every problem throws FormLoadError, with the message prefixed
 * by the form's origin.
 */
#include "tk/FormLoader.h"

#include "tk/ClassRegistry.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>

namespace tk {

namespace {

// Runs one handler of the window when the signal it is connected to fires.
class HandlerBinding : public QObject
{
    Q_OBJECT
public:
    // The binding is a child of the sender, so Qt deletes it together with the sender, and the
    // connection ends with it.
    HandlerBinding(QObject* owner, FormLoader::Handler handler)
        : QObject(owner), m_handler(std::move(handler))
    {}

public slots:
    // The handler runs through guard, so an exception it throws is reported or parked for an outer
    // guard instead of passing through Qt's signal dispatch.
    void fire() { guard(m_handler); }

private:
    FormLoader::Handler m_handler;
};

// Walks one form document. m_handlers is a reference, so the handler map must outlive the Loader;
// loadJson meets this by using the Loader only as a temporary within the call.
class Loader
{
public:
    Loader(const FormLoader::Handlers& handlers, QString origin)
        : m_handlers(handlers), m_origin(std::move(origin))
    {}

    // The order matters. formLoading comes first. The name is set before properties, so errors
    // about them name the object. Then come properties, events and children, with formLoaded last,
    // so a FormLoadable sees its own properties and all its children in place when formLoaded
    // runs. A declaration looks like {"name": ..., "properties": ..., "events": {"clicked":
    // "OkClick"}, "children": [...]}.
    void loadObject(QObject* obj, const QJsonObject& decl)
    {
        if (auto* l = dynamic_cast<FormLoadable*>(obj))
            l->formLoading();
        const QString name = decl.value(QStringLiteral("name")).toString();
        if (!name.isEmpty())
            obj->setObjectName(name);
        applyProperties(obj, decl.value(QStringLiteral("properties")));
        const QJsonObject events = decl.value(QStringLiteral("events")).toObject();
        for (auto it = events.begin(); it != events.end(); ++it)
            connectEvent(obj, it.key(), it.value().toString());
        const QJsonArray children = decl.value(QStringLiteral("children")).toArray();
        for (const auto& c : children)
            loadChild(obj, c.toObject());
        if (auto* l = dynamic_cast<FormLoadable*>(obj))
            l->formLoaded();
    }

private:
    // Every message starts with the origin, such as the form's file path. The call never returns,
    // so code after a fail in its callers can assume the check passed.
    [[noreturn]] void fail(const QString& what) const
    {
        throw FormLoadError(QStringLiteral("%1: %2").arg(m_origin, what));
    }

    // The child is created with its parent before it is loaded, so findChild and window() already
    // reach its ancestors during its own loading. The parent's formChildLoaded runs only after the
    // child's whole subtree is loaded.
    void loadChild(QObject* parent, const QJsonObject& decl)
    {
        const QString cls = decl.value(QStringLiteral("class")).toString();
        QObject* child = ClassRegistry::instance().create(cls, parent);
        if (!child)
            fail(QStringLiteral("class \"%1\" is not registered (object \"%2\")")
                     .arg(cls, decl.value(QStringLiteral("name")).toString()));
        loadObject(child, decl);
        if (auto* l = dynamic_cast<FormLoadable*>(parent))
            l->formChildLoaded(child);
    }

    // Properties come either as an object or as a list of [name, value] pairs. An object's keys
    // are iterated in sorted order, while the list form sets properties in the written order when
    // one depends on another. A missing or null entry means no properties.
    void applyProperties(QObject* obj, const QJsonValue& props)
    {
        if (props.isObject()) {
            const QJsonObject o = props.toObject();
            for (auto it = o.begin(); it != o.end(); ++it)
                setProperty(obj, it.key(), it.value());
        } else if (props.isArray()) {
            for (const auto& pair : props.toArray()) {
                const QJsonArray p = pair.toArray();
                if (p.size() != 2 || !p.at(0).isString())
                    fail(QStringLiteral("a property pair of \"%1\" is not [name, value]")
                             .arg(obj->objectName()));
                setProperty(obj, p.at(0).toString(), p.at(1));
            }
        } else if (!props.isUndefined() && !props.isNull()) {
            fail(QStringLiteral("the properties of \"%1\" are neither an object nor a list")
                     .arg(obj->objectName()));
        }
    }

    // Names are looked up in the object's meta-object as Latin-1, and an unknown name fails with
    // the class named. A JSON object given to a property that holds a QObject pointer is applied
    // to the object already held there; it does not replace that object.
    void setProperty(QObject* obj, const QString& name, const QJsonValue& value)
    {
        const QMetaObject* mo = obj->metaObject();
        const int index = mo->indexOfProperty(name.toLatin1().constData());
        if (index < 0)
            fail(QStringLiteral("class %1 (object \"%2\") has no property \"%3\"")
                     .arg(QString::fromLatin1(mo->className()), obj->objectName(), name));
        const QMetaProperty prop = mo->property(index);

        if (value.isObject() && prop.metaType().flags().testFlag(QMetaType::PointerToQObject)) {
            auto* sub = prop.read(obj).value<QObject*>();
            if (!sub)
                fail(QStringLiteral("property \"%1\" of \"%2\" holds no object")
                         .arg(name, obj->objectName()));
            applyProperties(sub, value.toObject());
            return;
        }
        const QVariant v = convert(prop, value, obj);
        // write returns false when the value cannot be stored. The offending value is shown as
        // compact JSON, wrapped in an array because QJsonDocument cannot hold a bare scalar.
        if (!prop.write(obj, v))
            fail(QStringLiteral("property \"%1\" of \"%2\" does not take the value %3")
                     .arg(name, obj->objectName(),
                          QString::fromUtf8(
                              QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact))));
    }

    // Turns a JSON value into a QVariant for the property. Enum properties take a key name, and
    // flag properties a "|"-joined list of keys. Rect, size and point take arrays of exactly 4, 2
    // and 2 numbers: [10, 20, 100, 30] gives a 100x30 rectangle at (10,20). A string list takes an
    // array whose non-string entries become empty strings. Anything else goes through QVariant's
    // own conversion; a value it cannot convert is left as it is for write to reject.
    QVariant convert(const QMetaProperty& prop, const QJsonValue& value, QObject* obj)
    {
        const int type = prop.metaType().id();
        auto ints = [&](int n) {
            const QJsonArray a = value.toArray();
            if (!value.isArray() || a.size() != n)
                fail(QStringLiteral("property \"%1\" of \"%2\" needs %3 numbers")
                         .arg(QString::fromLatin1(prop.name()), obj->objectName())
                         .arg(n));
            QList<int> r;
            for (const auto& x : a)
                r.append(x.toInt());
            return r;
        };
        if (prop.isEnumType() && value.isString()) {
            const QMetaEnum e = prop.enumerator();
            bool ok = false;
            const QByteArray key = value.toString().toLatin1();
            const int v = e.isFlag() ? e.keysToValue(key.constData(), &ok)
                                     : e.keyToValue(key.constData(), &ok);
            if (!ok)
                fail(QStringLiteral("\"%1\" is not a value of property \"%2\" of \"%3\"")
                         .arg(value.toString(), QString::fromLatin1(prop.name()),
                              obj->objectName()));
            return QVariant(v);
        }
        switch (type) {
        case QMetaType::QRect: {
            const auto r = ints(4);
            return QRect(r[0], r[1], r[2], r[3]);
        }
        case QMetaType::QSize: {
            const auto r = ints(2);
            return QSize(r[0], r[1]);
        }
        case QMetaType::QPoint: {
            const auto r = ints(2);
            return QPoint(r[0], r[1]);
        }
        case QMetaType::QStringList: {
            QStringList l;
            for (const auto& x : value.toArray())
                l.append(x.toString());
            return l;
        }
        default:
            break;
        }
        QVariant v = value.toVariant();
        if (v.metaType() != prop.metaType() && v.canConvert(prop.metaType()))
            v.convert(prop.metaType());
        return v;
    }

    void connectEvent(QObject* obj, const QString& signal, const QString& handlerName)
    {
        auto it = m_handlers.constFind(handlerName);
        if (it == m_handlers.constEnd())
            fail(QStringLiteral("the window has no handler \"%1\" (event %2 of \"%3\")")
                     .arg(handlerName, signal, obj->objectName()));
        FormLoader::connectHandler(obj, signal, *it);
    }

    const FormLoader::Handlers& m_handlers;
    QString m_origin;
};

} // namespace

// Finds the named signal among the sender's methods. When several overloads share the name, the
// one with the fewest parameters wins, for example clicked() over clicked(bool) when a parameter
// has a default. The no-argument fire slot accepts any signal, because Qt drops extra arguments.
// Each call adds another binding, so connecting one event twice runs the handler twice.
void FormLoader::connectHandler(QObject* sender, const QString& signalName, Handler handler)
{
    const QMetaObject* mo = sender->metaObject();
    QMetaMethod signal;
    const QByteArray wanted = signalName.toLatin1();
    // Prefer the overload with the fewest arguments; any fits a no-argument handler.
    for (int i = 0; i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        if (m.methodType() == QMetaMethod::Signal && m.name() == wanted &&
            (!signal.isValid() || m.parameterCount() < signal.parameterCount()))
            signal = m;
    }
    if (!signal.isValid())
        throw FormLoadError(
            QStringLiteral("class %1 (object \"%2\") has no event \"%3\"")
                .arg(QString::fromLatin1(mo->className()), sender->objectName(), signalName));
    auto* binding = new HandlerBinding(sender, std::move(handler));
    const QMetaMethod fire =
        binding->metaObject()->method(binding->metaObject()->indexOfSlot("fire()"));
    QObject::connect(sender, signal, binding, fire);
}

void FormLoader::loadJson(const QByteArray& json, QObject* root, const Handlers& handlers,
                          const QString& origin)
{
    // err is zero-initialised before parsing. A document that parses but whose top level is not an
    // object is also rejected as not a form.
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw FormLoadError(QStringLiteral("%1: not a form (%2 at offset %3)")
                                .arg(origin, err.errorString())
                                .arg(err.offset));
    Loader(handlers, origin).loadObject(root, doc.object());
}

// The path doubles as the origin, so every error message from loading names the file.
void FormLoader::load(const QString& path, QObject* root, const Handlers& handlers)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw FormLoadError(QStringLiteral("form %1 cannot be read").arg(path));
    loadJson(f.readAll(), root, handlers, path);
}

} // namespace tk

#include "FormLoader.moc"
