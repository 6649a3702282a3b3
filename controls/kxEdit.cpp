#include "kxEdit.h"

#include <QImage>

// The resource initialiser lives in this library; a static library's
// initialiser is only linked when referenced.
void kxInitResources()
{
    Q_INIT_RESOURCE(kxresources);
}

QIcon kxGlyphIcon(const QPixmap& glyph)
{
    kxInitResources();
    static const QImage calendar =
        QImage(QStringLiteral(":/CALENDARBMP")).convertToFormat(QImage::Format_ARGB32);
    const bool isCalendar = glyph.toImage().convertToFormat(QImage::Format_ARGB32) == calendar;
    return tk::glyphIcon(glyph,
                         isCalendar ? QPixmap(QStringLiteral(":/CALENDARBMP@2x")) : QPixmap());
}

TkxAccessFlags QueryAccessFlags(QObject* obj)
{
    if (auto* flags = kxQueryInterface<IkxAccessFlags>(obj))
        return flags->GetAccessFlags();
    return DefaultAccessFlags;
}

bool kxApplyVisibilityRule(QWidget* control, TkxAccessFlags flags)
{
    if ((flags & afVisible) ||
        (control->isHidden() && control->testAttribute(Qt::WA_WState_ExplicitShowHide)))
        return false;
    control->setVisible(false);
    return true;
}

// ---- TkxStyle -----------------------------------------------------------------

TkxStyle::TkxStyle(QObject* owner) : QObject(owner) {}

void TkxStyle::SetColor(tk::Color value)
{
    m_color = value;
    m_assigned |= ksColor;
}

void TkxStyle::SetTextColor(tk::Color value)
{
    m_textColor = value;
    m_assigned |= ksTextColor;
}

void TkxStyle::SetBold(bool value)
{
    m_bold = value;
    m_assigned |= ksBold;
}

void TkxStyle::MergeFrom(const QObject* source)
{
    if (auto* cell = qobject_cast<const tk::CellStyle*>(source)) {
        const auto a = cell->AssignedValues();
        if (a.testFlag(tk::CellStyle::svColor))
            SetColor(cell->Color());
        if (a.testFlag(tk::CellStyle::svTextColor))
            SetTextColor(cell->TextColor());
        if (a.testFlag(tk::CellStyle::svFont))
            SetBold(cell->Font().bold());
    }
    if (auto* edit = qobject_cast<const tk::CustomEditStyle*>(source)) {
        if (edit->isAssigned(tk::CustomEditStyle::svColor))
            SetColor(edit->Color());
        if (edit->isAssigned(tk::CustomEditStyle::svTextColor))
            SetTextColor(edit->TextColor());
        if (edit->isAssigned(tk::CustomEditStyle::svTextStyle))
            SetBold(edit->TextStyle().testFlag(tk::FontStyle::fsBold));
    }
    if (auto* kx = qobject_cast<const TkxStyle*>(source)) {
        if (kx->isAssigned(ksColor))
            SetColor(kx->Color());
        if (kx->isAssigned(ksTextColor))
            SetTextColor(kx->TextColor());
        if (kx->isAssigned(ksBold))
            SetBold(kx->Bold());
    }
}

void TkxStyle::ApplyTo(QObject* target) const
{
    if (auto* cell = qobject_cast<tk::CellStyle*>(target)) {
        if (isAssigned(ksColor))
            cell->SetColor(m_color);
        if (isAssigned(ksTextColor))
            cell->SetTextColor(m_textColor);
        if (isAssigned(ksBold)) {
            QFont f = cell->Font();
            f.setBold(m_bold);
            cell->SetFont(f);
        }
    }
    if (auto* edit = qobject_cast<tk::CustomEditStyle*>(target)) {
        if (isAssigned(ksColor))
            edit->SetColor(m_color);
        if (isAssigned(ksTextColor))
            edit->SetTextColor(m_textColor);
        if (isAssigned(ksBold)) {
            tk::FontStyles s = edit->TextStyle();
            s.setFlag(tk::FontStyle::fsBold, m_bold);
            edit->SetTextStyle(s);
        }
    }
    if (auto* kx = qobject_cast<TkxStyle*>(target)) {
        if (isAssigned(ksColor))
            kx->SetColor(m_color);
        if (isAssigned(ksTextColor))
            kx->SetTextColor(m_textColor);
        if (isAssigned(ksBold))
            kx->SetBold(m_bold);
    }
}

// ---- TkxEditStyle ---------------------------------------------------------------

TkxEditStyle::TkxEditStyle(QObject* owner)
    : tk::EditStyle(owner), m_mandatoryStyle(std::make_unique<TkxStyle>())
{
    m_mandatoryStyle->setObjectName(QStringLiteral("MandatoryStyle"));
}

// The mandatory style goes first, then the toolkit part.
TkxEditStyle::~TkxEditStyle()
{
    m_mandatoryStyle.reset();
}

tk::Color TkxEditStyle::Color() const
{
    if (isAssigned(svColor))
        return tk::EditStyle::Color();
    if (m_showReadOnly)
        return tk::clWindow;
    if (m_mandatory && m_mandatoryStyle->isAssigned(TkxStyle::ksColor))
        return m_mandatoryStyle->Color();
    return tk::EditStyle::Color();
}

tk::Color TkxEditStyle::TextColor() const
{
    if (isAssigned(svTextColor))
        return tk::EditStyle::TextColor();
    if (m_showReadOnly)
        return readOnlyTextColor;
    if (m_mandatory && m_mandatoryStyle->isAssigned(TkxStyle::ksTextColor))
        return m_mandatoryStyle->TextColor();
    return tk::EditStyle::TextColor();
}

tk::FontStyles TkxEditStyle::TextStyle() const
{
    tk::FontStyles s = tk::EditStyle::TextStyle();
    // The read-only look leaves the text style alone.
    if (!isAssigned(svTextStyle) && m_mandatory && m_mandatoryStyle->isAssigned(TkxStyle::ksBold))
        s.setFlag(tk::FontStyle::fsBold, m_mandatoryStyle->Bold());
    return s;
}

void TkxEditStyle::SetMandatory(bool value)
{
    if (value == m_mandatory)
        return;
    m_mandatory = value;
    changed();
}

void TkxEditStyle::SetShowReadOnly(bool value)
{
    if (value == m_showReadOnly)
        return;
    m_showReadOnly = value;
    changed();
}

// ---- TkxGlyphedButtonViewData -------------------------------------------------

TkxGlyphedButtonViewData::TkxGlyphedButtonViewData(tk::CustomEdit* edit)
    : tk::CustomDropDownEditViewData(edit)
{}

void TkxGlyphedButtonViewData::layoutButton(int index, tk::EditButtonViewInfo& info)
{
    if (index == 0 && info.kind == tk::EditEnum::bkDown) {
        if (auto* glyph = kxQueryInterface<IkxButtonGlyph>(edit()->ActiveProperties())) {
            info.kind = tk::EditEnum::bkGlyph;
            if (const QPixmap* p = glyph->GetButtonGlyph()) {
                info.glyph = *p;
                info.icon = kxGlyphIcon(*p);
            }
            info.width = glyphButtonWidth;
        }
    }
    tk::CustomDropDownEditViewData::layoutButton(index, info);
}
