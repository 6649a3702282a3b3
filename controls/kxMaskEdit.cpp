/*
 * Implements the mask edit's settings object, its editor and their registration. The settings name
 * TkxMaskEdit as their editor and TkxEditStyle as their style, answer IkxAccessFlags, and copy the
 * access flags in Assign only from another object of their own class. The editor hands the class
 * token of TkxMaskEditProperties to its base, which creates the settings; Properties() casts them
 * back, and SetProperties copies into them.
 */
#include "kxMaskEdit.h"

#include <tk/PropertiesRegistry.h>

TkxMaskEditProperties::TkxMaskEditProperties(QObject* owner) : TkxFlagsFirst(owner) {}

tk::EditorClass TkxMaskEditProperties::editorClass() const
{
    return tk::EditorClass::of<TkxMaskEdit>();
}

tk::EditStyleClass TkxMaskEditProperties::styleClass() const
{
    return tk::EditStyleClass::of<TkxEditStyle>();
}

void TkxMaskEditProperties::Assign(const tk::CustomEditProperties* source)
{
    tk::CustomMaskEditProperties::Assign(source);
    if (auto* s = qobject_cast<const TkxMaskEditProperties*>(source))
        m_accessFlags = s->m_accessFlags;
}

bool TkxMaskEditProperties::QueryInterface(const QUuid& iid, void** obj)
{
    return kxAnswerInterface<IkxAccessFlags>(this, iid, obj);
}

TkxCustomMaskEdit::TkxCustomMaskEdit(QWidget* parent, bool inPlace)
    : TkxAccessControlledEdit(parent, inPlace, tk::EditPropertiesClass::of<TkxMaskEditProperties>())
{}

TkxMaskEditProperties* TkxCustomMaskEdit::Properties() const
{
    // The cast holds because the constructor passes this class to the base.
    return static_cast<TkxMaskEditProperties*>(properties());
}

void TkxCustomMaskEdit::SetProperties(TkxMaskEditProperties* source)
{
    properties()->Assign(source);
}

TkxMaskEdit::TkxMaskEdit(QWidget* parent, bool inPlace) : TkxCustomMaskEdit(parent, inPlace) {}

void RegisterKxMaskEdit()
{
    tk::EditPropertiesRegistry::instance().registerClass(
        tk::EditPropertiesClass::of<TkxMaskEditProperties>(), QStringLiteral("kxMaskEdit"));
}

void UnregisterKxMaskEdit()
{
    tk::EditPropertiesRegistry::instance().unregisterClass(
        tk::EditPropertiesClass::of<TkxMaskEditProperties>());
}
