/*
 * Converts between the toolkit's Color and font-style values and Qt's QColor and QFont. It also
 * holds cell and editor styles whose setters record, in an assigned-values bit set, which values
 * were set explicitly. CustomEditStyle resets values that lose their assigned mark to window
 * defaults.
 */
#include "tk/EditStyles.h"

namespace tk {

QColor toQColor(Color c, const QPalette& palette)
{
    // A colour that isSystemColor rejects is read as packed bytes with red in the lowest byte. For
    // example, 0x00FF8040 gives red 0x40, green 0x80 and blue 0xFF.
    if (!isSystemColor(c))
        return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
    // A system colour is looked up in the palette by its low byte, and any index not listed falls
    // back to the active Window colour.
    switch (c & 0xFF) {
    case 5:
        return palette.color(QPalette::Active, QPalette::Base);
    case 8:
        return palette.color(QPalette::Active, QPalette::Text);
    case 15:
        return palette.color(QPalette::Active, QPalette::Button);
    case 17:
        return palette.color(QPalette::Disabled, QPalette::Text);
    default:
        return palette.color(QPalette::Active, QPalette::Window);
    }
}

Color fromQColor(const QColor& c)
{
    // Alpha is dropped; only red, green and blue are packed.
    return rgbColor(c.red(), c.green(), c.blue());
}

FontStyles fontStyles(const QFont& f)
{
    FontStyles s;
    s.setFlag(FontStyle::fsBold, f.bold());
    s.setFlag(FontStyle::fsItalic, f.italic());
    s.setFlag(FontStyle::fsUnderline, f.underline());
    s.setFlag(FontStyle::fsStrikeOut, f.strikeOut());
    return s;
}

void applyFontStyles(QFont& f, FontStyles styles)
{
    f.setBold(styles.testFlag(FontStyle::fsBold));
    f.setItalic(styles.testFlag(FontStyle::fsItalic));
    f.setUnderline(styles.testFlag(FontStyle::fsUnderline));
    f.setStrikeOut(styles.testFlag(FontStyle::fsStrikeOut));
}

CellStyle::CellStyle(QObject* owner) : QObject(owner) {}

void CellStyle::SetColor(tk::Color c)
{
    m_color = c;
    // Each setter marks its value as assigned even when the value is unchanged, and it always
    // emits Changed.
    m_assigned |= svColor;
    emit Changed();
}

void CellStyle::SetTextColor(tk::Color c)
{
    m_textColor = c;
    m_assigned |= svTextColor;
    emit Changed();
}

void CellStyle::SetFont(const QFont& f)
{
    m_font = f;
    m_assigned |= svFont;
    emit Changed();
}

void CellStyle::SetAssignedValues(AssignedStyleValues v)
{
    m_assigned = v;
    emit Changed();
}

CustomEditStyle::CustomEditStyle(QObject* owner) : QObject(owner) {}

tk::Color CustomEditStyle::Color() const
{
    return m_color;
}

void CustomEditStyle::SetColor(tk::Color c)
{
    m_color = c;
    m_assigned |= svColor;
    changed();
}

tk::Color CustomEditStyle::TextColor() const
{
    return m_textColor;
}

void CustomEditStyle::SetTextColor(tk::Color c)
{
    m_textColor = c;
    m_assigned |= svTextColor;
    changed();
}

tk::FontStyles CustomEditStyle::TextStyle() const
{
    return m_textStyle;
}

void CustomEditStyle::SetTextStyle(tk::FontStyles s)
{
    m_textStyle = s;
    m_assigned |= svTextStyle;
    changed();
}

void CustomEditStyle::SetAssignedValues(AssignedEditStyleValues v)
{
    m_assigned = v;
    // A value whose assigned bit is cleared goes back to its default, so a cleared flag cannot
    // leave a stale colour or text style behind.
    if (!v.testFlag(svColor))
        m_color = clWindow;
    if (!v.testFlag(svTextColor))
        m_textColor = clWindowText;
    if (!v.testFlag(svTextStyle))
        m_textStyle = {};
    changed();
}

void CustomEditStyle::Assign(const CustomEditStyle& source)
{
    m_color = source.m_color;
    m_textColor = source.m_textColor;
    m_textStyle = source.m_textStyle;
    m_assigned = source.m_assigned;
    changed();
}

EditStyle::EditStyle(QObject* owner) : CustomEditStyle(owner) {}

CheckBoxStyle::CheckBoxStyle(QObject* owner) : CustomEditStyle(owner) {}

} // namespace tk
