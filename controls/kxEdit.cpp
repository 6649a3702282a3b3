/*
 * Implements the pieces every library control shares: resource set-up, glyph icons, flag lookup,
 * the visibility rule and accessible naming. Accessible naming installs an event filter on the
 * control that renames it and its focus chain when it is shown and, queued, after a child is
 * polished. TkxStyle copies only assigned values from or to three kinds of style object.
 * TkxEditStyle decides each colour on read, by this precedence: an explicit toolkit assignment,
 * then the read-only look, then the mandatory style, then the toolkit default. The glyph view data
 * turns a first down-arrow button into a glyph button.
 */
#include "kxEdit.h"

#include <tk/ButtonAccessible.h>

#include <QEvent>
#include <QImage>
#include <QLabel>

// The resource initialiser lives in this library; a static library's
// initialiser is only linked when referenced.
void kxInitResources()
{
    Q_INIT_RESOURCE(kxresources);
}

QIcon kxGlyphIcon(const QPixmap& glyph)
{
    kxInitResources();
    // Decoded once, on the first call. Both sides are converted to ARGB32 so that the comparison
    // is by pixels, whatever format each picture was stored in.
    static const QImage calendar =
        QImage(QStringLiteral(":/CALENDARBMP")).convertToFormat(QImage::Format_ARGB32);
    const bool isCalendar = glyph.toImage().convertToFormat(QImage::Format_ARGB32) == calendar;
    // Any glyph other than the calendar gets an empty high-density pixmap, which leaves
    // tk::glyphIcon to enlarge it.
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
    // Example: flags 0x06 on a shown control lack afVisible, so it is hidden and the result is
    // true; an explicitly hidden control is left alone and the result is false.
    if ((flags & afVisible) ||
        (control->isHidden() && control->testAttribute(Qt::WA_WState_ExplicitShowHide)))
        return false;
    control->setVisible(false);
    return true;
}

// ---- names for assistive technology ------------------------------------------

namespace {

// The control itself, then the widgets it hands its focus to.
QList<QWidget*> focusChain(const QWidget* control)
{
    QList<QWidget*> chain;
    // Stops at the first repeated widget, so a loop of focus proxies still ends; the control
    // always comes first.
    for (auto* w = const_cast<QWidget*>(control); w && !chain.contains(w); w = w->focusProxy())
        chain.append(w);
    return chain;
}

// The name this library gave a widget, so that a name the program gave it is told apart.
constexpr char kGivenName[] = "kxAccessibleName";

class AccessibleNaming : public QObject
{
public:
    // With the control as parent, this filter is destroyed together with the control.
    explicit AccessibleNaming(QWidget* control) : QObject(control), m_control(control)
    {
        setObjectName(QStringLiteral("kxAccessibleNaming"));
        control->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Events of other objects pass untouched.
        if (watched != m_control)
            return false;
        if (event->type() == QEvent::Show) {
            apply();
        } else if (event->type() == QEvent::ChildPolished && !m_pending) {
            // A part comes before the control hands its focus to it (a
            // grid's new view): name it once the control has.
            m_pending = true;
            // m_pending makes a burst of ChildPolished events queue only one apply, and the
            // queuing lets the control set its focus proxy first.
            QMetaObject::invokeMethod(this, &AccessibleNaming::apply, Qt::QueuedConnection);
        }
        // Never consumes an event: the control still receives every event.
        return false;
    }

private:
    // The name a widget carries: the program's own when it gave one (to the
    // control: then for all its parts), else the label's.
    void apply()
    {
        m_pending = false;
        QString name = kxLabelText(m_control);
        // A name only counts as the program's when it differs from the one this code last gave
        // (kGivenName); otherwise our own earlier name would block the label's.
        if (!m_control->accessibleName().isEmpty() &&
            m_control->accessibleName() != m_control->property(kGivenName).toString())
            name = m_control->accessibleName();
        for (QWidget* w : focusChain(m_control)) {
            const QVariant given = w->property(kGivenName);
            if (!w->accessibleName().isEmpty() && w->accessibleName() != given.toString())
                continue; // the program's own name
            // Without a name, a widget this code never named is left untouched, while one it named
            // before is cleared.
            if (name.isEmpty() && !given.isValid())
                continue;
            w->setAccessibleName(name);
            // Records what this code gave, so the next apply can tell it apart from the program's
            // name.
            w->setProperty(kGivenName, name);
        }
    }

    QWidget* m_control; // not owned: the parent
    bool m_pending = false;
};

} // namespace

QString kxLabelText(const QWidget* control)
{
    if (!control)
        return {};
    const QList<QWidget*> chain = focusChain(control);
    // Searches the whole window; the first label whose buddy is in the focus chain wins.
    for (const QLabel* label : control->window()->findChildren<QLabel*>()) {
        if (label->buddy() && chain.contains(label->buddy()))
            return tk::withoutMnemonics(label->text());
    }
    return {};
}

void kxNameForAssistiveTechnology(QWidget* control)
{
    // Not leaked: the control becomes its parent.
    new AccessibleNaming(control);
}

// ---- TkxStyle -----------------------------------------------------------------

TkxStyle::TkxStyle(QObject* owner) : QObject(owner) {}

void TkxStyle::SetColor(tk::Color value)
{
    m_color = value;
    // Each setter also marks its value as assigned; nothing ever clears the mark.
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
    // A source can pass more than one cast; each later kind then overrides what an earlier kind
    // set.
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
            // The cell's font is kept apart from its weight, since the overlay only knows bold.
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
    // Example: a field with an explicit toolkit colour keeps that colour even when it is
    // read-only; otherwise read-only gives clWindow, and after that a mandatory field gets the
    // mandatory colour when ksColor is set.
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
    // Starts from the toolkit style so that only the bold flag can change.
    tk::FontStyles s = tk::EditStyle::TextStyle();
    // The read-only look leaves the text style alone.
    if (!isAssigned(svTextStyle) && m_mandatory && m_mandatoryStyle->isAssigned(TkxStyle::ksBold))
        s.setFlag(tk::FontStyle::fsBold, m_mandatoryStyle->Bold());
    return s;
}

void TkxEditStyle::SetMandatory(bool value)
{
    // Returns early, so setting an unchanged value raises no notification.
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
    // Only the first button, and only when it is a down arrow; other buttons keep their toolkit
    // layout.
    if (index == 0 && info.kind == tk::EditEnum::bkDown) {
        if (auto* glyph = kxQueryInterface<IkxButtonGlyph>(edit()->ActiveProperties())) {
            info.kind = tk::EditEnum::bkGlyph;
            // A provider that returns nullptr still gets a glyph-kind button 18 pixels wide, but
            // with no picture.
            if (const QPixmap* p = glyph->GetButtonGlyph()) {
                info.glyph = *p;
                info.icon = kxGlyphIcon(*p);
            }
            info.width = glyphButtonWidth;
        }
    }
    // Runs after the changes, so the toolkit lays the button out with the new kind and width.
    tk::CustomDropDownEditViewData::layoutButton(index, info);
}
