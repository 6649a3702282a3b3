/*
 * Check box properties carry access flags next to the standard check box settings. The editor
 * builds them through its properties class, and registration ties that class to the name
 * "kxCheckBox" in the edit properties registry. Unregistering removes that tie again.
 */
#include "kxCheckEdit.h"

#include <tk/PropertiesRegistry.h>

#include <QMouseEvent>

TkxCheckBoxProperties::TkxCheckBoxProperties(QObject* owner) : TkxFlagsFirst(owner) {}

tk::EditorClass TkxCheckBoxProperties::editorClass() const
{
    return tk::EditorClass::of<TkxCheckBox>();
}

void TkxCheckBoxProperties::Assign(const tk::CustomEditProperties* source)
{
    tk::CustomCheckBoxProperties::Assign(source);
    // The flags are copied only from another TkxCheckBoxProperties; a plain check box source
    // leaves them as they were.
    if (auto* s = qobject_cast<const TkxCheckBoxProperties*>(source))
        m_accessFlags = s->m_accessFlags;
}

bool TkxCheckBoxProperties::QueryInterface(const QUuid& iid, void** obj)
{
    return kxAnswerInterface<IkxAccessFlags>(this, iid, obj);
}

TkxCustomCheckBox::TkxCustomCheckBox(QWidget* parent, bool inPlace)
    : TkxAccessControlledEdit(parent, inPlace, tk::EditPropertiesClass::of<TkxCheckBoxProperties>())
{}

TkxCheckBoxProperties* TkxCustomCheckBox::Properties() const
{
    // The static_cast holds because the constructor names TkxCheckBoxProperties as the properties
    // class.
    return static_cast<TkxCheckBoxProperties*>(properties());
}

void TkxCustomCheckBox::SetProperties(TkxCheckBoxProperties* source)
{
    // The editor keeps its own properties object and takes the source's settings through Assign.
    properties()->Assign(source);
}

void TkxCustomCheckBox::mouseUp(QMouseEvent* event)
{
    if (IsInplace()) {
        QWidget* parent = parentWidget();
        // A parent that is not a MouseUpControl, or has no handler assigned, falls through to the
        // normal handling below.
        auto* control = dynamic_cast<tk::MouseUpControl*>(parent);
        if (control && control->OnMouseUp()) {
            // The floating position is rounded to a whole point in the check box's own
            // coordinates.
            control->OnMouseUp()(parent, event->button(), event->modifiers(),
                                 event->position().toPoint());
            return;
        }
    }
    TkxAccessControlledEdit::mouseUp(event);
}

TkxCheckBox::TkxCheckBox(QWidget* parent, bool inPlace) : TkxCustomCheckBox(parent, inPlace) {}

void RegisterKxCheckEdit()
{
    tk::EditPropertiesRegistry::instance().registerClass(
        tk::EditPropertiesClass::of<TkxCheckBoxProperties>(), QStringLiteral("kxCheckBox"));
}

void UnregisterKxCheckEdit()
{
    tk::EditPropertiesRegistry::instance().unregisterClass(
        tk::EditPropertiesClass::of<TkxCheckBoxProperties>());
}
