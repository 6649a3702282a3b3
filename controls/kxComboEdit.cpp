/*
 * Combo box properties add access flags to the standard combo settings and start with the default
 * number of drop-down rows. The editor builds them through its properties class, and styles for it
 * come from TkxEditStyle. Registration ties the properties class to the name "kxComboBox" in the
 * edit properties registry.
 */
#include "kxComboEdit.h"

#include <tk/PropertiesRegistry.h>

TkxComboBoxProperties::TkxComboBoxProperties(QObject* owner) : TkxFlagsFirst(owner)
{
    // Setting this in the constructor makes every new properties object start from
    // defaultDropDownRows.
    SetDropDownRows(defaultDropDownRows);
}

tk::EditorClass TkxComboBoxProperties::editorClass() const
{
    return tk::EditorClass::of<TkxComboBox>();
}

tk::EditStyleClass TkxComboBoxProperties::styleClass() const
{
    return tk::EditStyleClass::of<TkxEditStyle>();
}

void TkxComboBoxProperties::Assign(const tk::CustomEditProperties* source)
{
    tk::CustomComboBoxProperties::Assign(source);
    // The flags are copied only from another TkxComboBoxProperties; any other source leaves them
    // unchanged.
    if (auto* s = qobject_cast<const TkxComboBoxProperties*>(source))
        m_accessFlags = s->m_accessFlags;
}

bool TkxComboBoxProperties::QueryInterface(const QUuid& iid, void** obj)
{
    return kxAnswerInterface<IkxAccessFlags>(this, iid, obj);
}

TkxCustomComboBox::TkxCustomComboBox(QWidget* parent, bool inPlace)
    : TkxAccessControlledEdit(parent, inPlace, tk::EditPropertiesClass::of<TkxComboBoxProperties>())
{}

TkxComboBoxProperties* TkxCustomComboBox::Properties() const
{
    // The static_cast holds because the constructor names TkxComboBoxProperties as the properties
    // class.
    return static_cast<TkxComboBoxProperties*>(properties());
}

void TkxCustomComboBox::SetProperties(TkxComboBoxProperties* source)
{
    // The editor keeps its own properties object and takes the source's settings through Assign.
    properties()->Assign(source);
}

TkxComboBox::TkxComboBox(QWidget* parent, bool inPlace) : TkxCustomComboBox(parent, inPlace) {}

void RegisterKxComboEdit()
{
    tk::EditPropertiesRegistry::instance().registerClass(
        tk::EditPropertiesClass::of<TkxComboBoxProperties>(), QStringLiteral("kxComboBox"));
}

void UnregisterKxComboEdit()
{
    tk::EditPropertiesRegistry::instance().unregisterClass(
        tk::EditPropertiesClass::of<TkxComboBoxProperties>());
}
