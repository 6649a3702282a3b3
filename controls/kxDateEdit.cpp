/*
 * Implements the date edit family. The properties start with time saving and showing off, and they
 * name TkxCustomDateEdit, TkxEditStyle and TkxGlyphedButtonViewData as the classes the toolkit
 * builds. The view data asks these properties for IkxButtonGlyph, and GetButtonGlyph loads the
 * calendar picture the first time it is asked for. The register pair adds or removes the
 * properties class under "kxDateEdit".
 */
#include "kxDateEdit.h"

#include <tk/PropertiesRegistry.h>

namespace {
// Counts resource loads across all objects; a glyph copied by Assign does not count.
int g_glyphLoads = 0;
}

TkxDateEditProperties::TkxDateEditProperties(QObject* owner) : TkxFlagsFirst(owner)
{
    SetSaveTime(false);
    SetShowTime(false);
}

TkxDateEditProperties::~TkxDateEditProperties() = default;

tk::EditorClass TkxDateEditProperties::editorClass() const
{
    return tk::EditorClass::of<TkxCustomDateEdit>();
}

tk::EditStyleClass TkxDateEditProperties::styleClass() const
{
    return tk::EditStyleClass::of<TkxEditStyle>();
}

tk::EditViewDataClass TkxDateEditProperties::viewDataClass() const
{
    return tk::EditViewDataClass::of<TkxGlyphedButtonViewData>();
}

void TkxDateEditProperties::Assign(const tk::CustomEditProperties* source)
{
    // The toolkit copy runs first, even for a source that is not a TkxDateEditProperties, so a
    // plain toolkit source still passes on the common settings.
    tk::CustomDateEditProperties::Assign(source);
    auto* s = qobject_cast<const TkxDateEditProperties*>(source);
    // A self-assignment stops here, after the toolkit part, so the glyph is never copied onto
    // itself.
    if (!s || s == this)
        return;
    m_accessFlags = s->m_accessFlags;
    m_useFocusedState = s->m_useFocusedState;
    // A source without a glyph leaves this object's glyph as it is; copy() gives each object a
    // separate picture.
    if (s->m_calendarGlyph) {
        if (!m_calendarGlyph)
            m_calendarGlyph = std::make_unique<QPixmap>();
        *m_calendarGlyph = s->m_calendarGlyph->copy();
    }
}

tk::EditValueSource TkxDateEditProperties::GetEditValueSource(bool editFocused) const
{
    // Example: with UseFocusedState off, a focused editor passes false, so it gets the same value
    // source as an unfocused one.
    return tk::CustomDateEditProperties::GetEditValueSource(m_useFocusedState ? editFocused
                                                                              : false);
}

bool TkxDateEditProperties::QueryInterface(const QUuid& iid, void** obj)
{
    return kxAnswerInterface<IkxAccessFlags, IkxButtonGlyph>(this, iid, obj);
}

const QPixmap* TkxDateEditProperties::GetButtonGlyph()
{
    if (!m_calendarGlyph) {
        // Needed first: the picture is only present once the library's resource initialiser has
        // run.
        kxInitResources();
        m_calendarGlyph = std::make_unique<QPixmap>(QStringLiteral(":/CALENDARBMP"));
        ++g_glyphLoads;
    }
    return m_calendarGlyph.get();
}

int TkxDateEditProperties::calendarGlyphLoads()
{
    return g_glyphLoads;
}

TkxCustomDateEdit::TkxCustomDateEdit(QWidget* parent, bool inPlace)
    : TkxAccessControlledEdit(parent, inPlace, tk::EditPropertiesClass::of<TkxDateEditProperties>())
{}

TkxDateEditProperties* TkxCustomDateEdit::Properties() const
{
    return static_cast<TkxDateEditProperties*>(properties());
}

void TkxCustomDateEdit::SetProperties(TkxDateEditProperties* source)
{
    // Copies from source rather than adopting it; the caller keeps ownership of source.
    properties()->Assign(source);
}

void RegisterKxDateEdit()
{
    tk::EditPropertiesRegistry::instance().registerClass(
        tk::EditPropertiesClass::of<TkxDateEditProperties>(), QStringLiteral("kxDateEdit"));
}

void UnregisterKxDateEdit()
{
    tk::EditPropertiesRegistry::instance().unregisterClass(
        tk::EditPropertiesClass::of<TkxDateEditProperties>());
}
