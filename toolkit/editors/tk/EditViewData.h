#pragma once

#include "tk/EditProperties.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPixmap>

namespace tk {

class CustomEdit;

// How one editor button is shown: its kind, width, glyph and caption as the
// view data lays it out (the properties' button itself stays as it is).
struct EditButtonViewInfo
{
    int index = 0;
    EditEnum::ButtonKind kind = EditEnum::bkDown;
    int width = 0;
    QPixmap glyph;
    // The glyph as an icon, with drawings for other pixel densities; when
    // null, glyphIcon(glyph).
    QIcon icon;
    QString caption;
    bool enabled = true;
};

// A glyph bitmap as a button's icon. As in the platform's button glyphs, the
// colour of the bitmap's bottom-left pixel is transparent (unless it has an
// alpha channel of its own). `dense`, when given, is the glyph drawn for
// twice the pixel density, which a dense screen shows instead of the
// enlarged bitmap.
QIcon glyphIcon(const QPixmap& glyph, const QPixmap& dense = QPixmap());

// The view data of an editor: lays out its buttons from the active
// properties. Owned by its editor.
class CustomEditViewData : public QObject
{
    Q_OBJECT
public:
    explicit CustomEditViewData(CustomEdit* edit);

    // The visible buttons of the editor's active properties, laid out one by
    // one through layoutButton.
    QList<EditButtonViewInfo> layoutButtons();

    CustomEdit* edit() const { return m_edit; }

    // Default widths of the kinds.
    static constexpr int dropDownButtonWidth = 17;
    static constexpr int ellipsisButtonWidth = 17;

protected:
    // Lays out one button: fills the width that is still open from the kind.
    virtual void layoutButton(int index, EditButtonViewInfo& info);

private:
    CustomEdit* m_edit; // not owned: the owner
};

// The view data of drop-down editors.
class CustomDropDownEditViewData : public CustomEditViewData
{
    Q_OBJECT
public:
    explicit CustomDropDownEditViewData(CustomEdit* edit);
};

} // namespace tk
