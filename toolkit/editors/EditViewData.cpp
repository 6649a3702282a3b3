/*
 * Works out how an editor's buttons are drawn (which are shown, and with what width, caption and
 * glyph) from the buttons of the editor's active properties. It also turns glyph pixmaps into
 * icons. A button width left at zero is filled in according to the button's kind.
 */
#include "tk/EditViewData.h"

#include "tk/CustomEdit.h"

#include <QBitmap>
#include <QFontMetrics>
#include <QImage>

namespace tk {

namespace {

QPixmap withTransparentKey(QPixmap glyph)
{
    // A pixmap without an alpha channel gets a mask that makes every pixel of its bottom-left
    // pixel's colour transparent. Null pixmaps and pixmaps with alpha pass through unchanged.
    if (glyph.isNull() || glyph.hasAlphaChannel())
        return glyph;
    const QImage image = glyph.toImage();
    glyph.setMask(glyph.createMaskFromColor(image.pixelColor(0, image.height() - 1)));
    return glyph;
}

} // namespace

QIcon glyphIcon(const QPixmap& glyph, const QPixmap& dense)
{
    QIcon icon;
    if (!glyph.isNull())
        icon.addPixmap(withTransparentKey(glyph));
    if (!dense.isNull())
        icon.addPixmap(withTransparentKey(dense));
    return icon;
}

CustomEditViewData::CustomEditViewData(CustomEdit* edit) : QObject(edit), m_edit(edit) {}

QList<EditButtonViewInfo> CustomEditViewData::layoutButtons()
{
    QList<EditButtonViewInfo> result;
    const EditButtons* buttons = m_edit->ActiveProperties()->Buttons();
    for (int i = 0; i < buttons->Count(); ++i) {
        const EditButton* b = buttons->Item(i);
        // Hidden buttons are skipped, but info.index keeps the position in the whole collection,
        // so indexes in the result can have gaps.
        if (!b->Visible())
            continue;
        EditButtonViewInfo info;
        info.index = i;
        info.kind = b->Kind();
        info.width = b->Width();
        info.glyph = b->Glyph();
        info.caption = b->Caption();
        info.enabled = b->Enabled();
        layoutButton(i, info);
        result.append(info);
    }
    return result;
}

void CustomEditViewData::layoutButton(int index, EditButtonViewInfo& info)
{
    (void)index;
    // A positive width set on the button is kept, and only zero or negative widths are computed.
    // For example, a 16-pixel glyph gives 20, a glyph button with no glyph gets the drop-down
    // width, and a text button gets its caption's width in the editor font plus 8.
    if (info.width > 0)
        return;
    switch (info.kind) {
    case EditEnum::bkDown:
        info.width = dropDownButtonWidth;
        break;
    case EditEnum::bkEllipsis:
        info.width = ellipsisButtonWidth;
        break;
    case EditEnum::bkGlyph:
        info.width = info.glyph.isNull() ? dropDownButtonWidth : info.glyph.width() + 4;
        break;
    case EditEnum::bkText:
        info.width = QFontMetrics(m_edit->font()).horizontalAdvance(info.caption) + 8;
        break;
    }
}

CustomDropDownEditViewData::CustomDropDownEditViewData(CustomEdit* edit) : CustomEditViewData(edit)
{}

} // namespace tk
