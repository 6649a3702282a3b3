#pragma once

#include <QColor>
#include <QFlags>
#include <QFont>
#include <QObject>
#include <QPalette>

namespace tk {

// A colour in the toolkit's 32-bit encoding: a high byte of 0xFF names a
// system colour by the index in the low byte (clWindow, clWindowText, ...);
// any other value is RGB with red in the low byte.
using Color = quint32;
inline constexpr Color clWindow = 0xFF000005;
inline constexpr Color clWindowText = 0xFF000008;
inline constexpr Color clBtnFace = 0xFF00000F;
inline constexpr Color clGrayText = 0xFF000011;
inline constexpr Color rgbColor(int r, int g, int b)
{
    return Color(r & 0xFF) | Color(g & 0xFF) << 8 | Color(b & 0xFF) << 16;
}
inline constexpr bool isSystemColor(Color c)
{
    return (c >> 24) == 0xFF;
}
// System colours resolve against `palette` (window background = Base, window
// text = Text, button face = Button, grey text = disabled Text).
QColor toQColor(Color c, const QPalette& palette);
Color fromQColor(const QColor& c);

// The toolkit's font styles (a set); of them the editors' styles use bold.
class FontStyleHolder
{
    Q_GADGET
public:
    enum FontStyle
    {
        fsBold = 0x1,
        fsItalic = 0x2,
        fsUnderline = 0x4,
        fsStrikeOut = 0x8
    };
    Q_DECLARE_FLAGS(FontStyles, FontStyle)
    Q_FLAG(FontStyles)
};
using FontStyle = FontStyleHolder::FontStyle;
using FontStyles = FontStyleHolder::FontStyles;
FontStyles fontStyles(const QFont& f);
void applyFontStyles(QFont& f, FontStyles styles);

// A cell style (background colour, text colour, font), as grids use for their
// cells. AssignedValues says which of the three are set; setters assign.
class CellStyle : public QObject
{
    Q_OBJECT
    Q_PROPERTY(quint32 Color READ Color WRITE SetColor)
    Q_PROPERTY(quint32 TextColor READ TextColor WRITE SetTextColor)
    Q_PROPERTY(QFont Font READ Font WRITE SetFont)
    Q_PROPERTY(AssignedStyleValues AssignedValues READ AssignedValues WRITE SetAssignedValues)
public:
    enum AssignedStyleValue
    {
        svColor = 0x1,
        svFont = 0x2,
        svTextColor = 0x4
    };
    Q_DECLARE_FLAGS(AssignedStyleValues, AssignedStyleValue)
    Q_FLAG(AssignedStyleValues)

    explicit CellStyle(QObject* owner = nullptr);

    tk::Color Color() const { return m_color; }
    void SetColor(tk::Color c);
    tk::Color TextColor() const { return m_textColor; }
    void SetTextColor(tk::Color c);
    QFont Font() const { return m_font; }
    void SetFont(const QFont& f);
    AssignedStyleValues AssignedValues() const { return m_assigned; }
    void SetAssignedValues(AssignedStyleValues v);

signals:
    void Changed();

private:
    tk::Color m_color = clWindow;
    tk::Color m_textColor = clWindowText;
    QFont m_font;
    AssignedStyleValues m_assigned;
};

// An editor's style: background colour, text colour and text style, each with
// a marker saying whether it is assigned on this style. Everything that paints
// an editor reads the values through the virtual accessors, never the fields,
// so a derived style can compute them. Changed() is the change notification
// through which the editor repaints. Owned by its editor.
class CustomEditStyle : public QObject
{
    Q_OBJECT
    Q_PROPERTY(quint32 Color READ Color WRITE SetColor)
    Q_PROPERTY(quint32 TextColor READ TextColor WRITE SetTextColor)
    Q_PROPERTY(tk::FontStyleHolder::FontStyles TextStyle READ TextStyle WRITE SetTextStyle)
    Q_PROPERTY(AssignedEditStyleValues AssignedValues READ AssignedValues WRITE SetAssignedValues)
public:
    enum AssignedEditStyleValue
    {
        svColor = 0x1,
        svTextColor = 0x2,
        svTextStyle = 0x4
    };
    Q_DECLARE_FLAGS(AssignedEditStyleValues, AssignedEditStyleValue)
    Q_FLAG(AssignedEditStyleValues)

    explicit CustomEditStyle(QObject* owner = nullptr);

    virtual tk::Color Color() const;
    void SetColor(tk::Color c);
    virtual tk::Color TextColor() const;
    void SetTextColor(tk::Color c);
    virtual tk::FontStyles TextStyle() const;
    void SetTextStyle(tk::FontStyles s);
    AssignedEditStyleValues AssignedValues() const { return m_assigned; }
    void SetAssignedValues(AssignedEditStyleValues v);
    bool isAssigned(AssignedEditStyleValue v) const { return m_assigned.testFlag(v); }

    // Copies the values and markers of another editor style.
    virtual void Assign(const CustomEditStyle& source);

signals:
    void Changed();

protected:
    void changed() { emit Changed(); }

private:
    tk::Color m_color = clWindow;
    tk::Color m_textColor = clWindowText;
    tk::FontStyles m_textStyle;
    AssignedEditStyleValues m_assigned;
};

// The style of the text and drop-down editors.
class EditStyle : public CustomEditStyle
{
    Q_OBJECT
public:
    explicit EditStyle(QObject* owner = nullptr);
};

// The check box's style: the toolkit paints a check box with it as it is.
class CheckBoxStyle : public CustomEditStyle
{
    Q_OBJECT
public:
    explicit CheckBoxStyle(QObject* owner = nullptr);
};

} // namespace tk

Q_DECLARE_OPERATORS_FOR_FLAGS(tk::FontStyles)
Q_DECLARE_OPERATORS_FOR_FLAGS(tk::CellStyle::AssignedStyleValues)
Q_DECLARE_OPERATORS_FOR_FLAGS(tk::CustomEditStyle::AssignedEditStyleValues)
