#include "tk/GridCellDelegate.h"

#include "tk/Application.h"
#include "tk/CheckBox.h"
#include "tk/CustomEdit.h"
#include "tk/GridTableModel.h"
#include "tk/GridTableSite.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace tk {

namespace {

QColor styleColor(Color c, const QPalette& pal)
{
    return toQColor(c, pal);
}

// The value an editor was given for its cell, to tell a change from none.
constexpr char loadedValueProperty[] = "loadedValue";

// The item whose column holds `index`, when the index is a grid table's.
CustomGridItem* cellItem(const QModelIndex& index)
{
    auto* model = qobject_cast<const GridTableModel*>(index.model());
    return model ? model->itemAt(index.column()) : nullptr;
}

// The tick box of a cell: the style's indicator, centred in the cell.
QRect checkRect(const QRect& cell, const QStyle* style, const QWidget* widget)
{
    const int w =
        std::min(style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget), cell.width() - 2);
    const int h = std::min(style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, widget),
                           cell.height() - 2);
    return QRect(cell.x() + (cell.width() - w) / 2, cell.y() + (cell.height() - h) / 2, w, h);
}

} // namespace

GridCellDelegate::GridCellDelegate(CustomGridTableView* view, QObject* parent)
    : QStyledItemDelegate(parent), m_view(view)
{}

void GridCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    CustomGridItem* item = cellItem(index);
    if (!item || !m_view) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const auto* tv = qobject_cast<const GridTableView*>(m_view.data());
    const bool focusRect = !tv || tv->OptionsView()->FocusRect();
    const int row = index.row();
    const GridOptionsSelection* selection = m_view->OptionsSelection();
    const bool focused = row == focusedRow(m_view);
    const bool cellSelect = selection->CellSelect();
    const bool focusedCell = focused && (!cellSelect || item == m_view->FocusedItem() ||
                                         (!m_view->FocusedItem() && index.column() == 0));
    // The selection: selected rows and the focused record highlighted; with
    // cell selection the focused cell is drawn inverted (InvertSelect), or
    // alone highlighted (without it). HideSelection hides all of it while
    // the focus is elsewhere.
    const QWidget* site = option.widget;
    const bool active =
        site && (site->hasFocus() || site->isAncestorOf(QApplication::focusWidget()));
    bool selected = m_view->isRowSelected(row) || focused;
    if (focused && cellSelect)
        selected = selection->InvertSelect() ? !focusedCell : focusedCell;
    if (selection->HideSelection() && !active)
        selected = false;
    opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    if (selected)
        opt.state |= QStyle::State_Selected;
    if (focusedCell && focusRect && (option.state & QStyle::State_HasFocus))
        opt.state |= QStyle::State_HasFocus;
    if (const CellStyle* cs = item->Styles()->Content()) {
        if (cs->AssignedValues().testFlag(CellStyle::svColor))
            opt.backgroundBrush = styleColor(cs->Color(), opt.palette);
        if (cs->AssignedValues().testFlag(CellStyle::svTextColor))
            opt.palette.setColor(QPalette::Text, styleColor(cs->TextColor(), opt.palette));
        if (cs->AssignedValues().testFlag(CellStyle::svFont))
            opt.font = cs->Font();
    }
    CustomEditProperties* p = item->propertiesForCell();
    const QWidget* w = option.widget;
    QStyle* style = w ? w->style() : QApplication::style();
    if (const auto* check = qobject_cast<const CustomCheckBoxProperties*>(p)) {
        opt.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
        QStyleOptionButton box;
        box.rect = checkRect(option.rect, style, w);
        box.palette = opt.palette;
        // A disabled grid shows its ticks disabled.
        box.state = option.state & QStyle::State_Enabled;
        const QVariant v = index.data(Qt::EditRole);
        if (v.isValid() && !v.isNull() && v == check->ValueChecked())
            box.state |= QStyle::State_On;
        else if (v.isNull() && check->NullStyle() == EditEnum::nssGrayedChecked)
            box.state |= QStyle::State_NoChange;
        else if (v.isNull() && check->NullStyle() == EditEnum::nssInactive)
            box.state = QStyle::State_Off;
        else
            box.state |= QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, w);
        return;
    }
    const auto* options = item->Options();
    const bool buttons = p && qobject_cast<const CustomDropDownEditProperties*>(p) &&
                         options->ShowEditButtons() == GridEnum::isebAlways;
    if (buttons)
        opt.rect.setRight(opt.rect.right() - CustomEditViewData::dropDownButtonWidth);
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
    if (buttons) {
        QStyleOptionToolButton b;
        b.rect = QRect(opt.rect.right() + 1, option.rect.y(),
                       CustomEditViewData::dropDownButtonWidth, option.rect.height());
        b.state = QStyle::State_Enabled | QStyle::State_Raised;
        b.arrowType = Qt::DownArrow;
        b.features = QStyleOptionToolButton::Arrow;
        b.palette = option.palette;
        style->drawComplexControl(QStyle::CC_ToolButton, &b, painter, w);
    }
}

QWidget* GridCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const
{
    (void)option;
    CustomGridItem* item = cellItem(index);
    if (!item || !item->CanEdit())
        return nullptr;
    CustomEditProperties* p = item->propertiesForCell();
    CustomEdit* editor = p ? createInplaceEditor(*p, parent) : new CustomMaskEdit(parent, true);
    editor->setObjectName(QStringLiteral("inplaceEditor"));
    editor->setAutoFillBackground(true);
    // Qt's own filter sits on the editor, but the focus and the keys go to
    // the editor's inner control, its focus proxy: watch that one too.
    if (QWidget* input = editor->focusProxy())
        input->installEventFilter(const_cast<GridCellDelegate*>(this));
    return editor;
}

void GridCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* e = qobject_cast<CustomEdit*>(editor);
    if (!e)
        return;
    // The cell's properties say where a focused editor's value comes from:
    // the raw field value, or the text the bound field makes of it.
    CustomGridItem* item = cellItem(index);
    CustomEditProperties* p = item ? item->propertiesForCell() : nullptr;
    const bool text = p && p->GetEditValueSource(true) == EditValueSource::DisplayText;
    const QVariant value = index.data(text ? Qt::DisplayRole : Qt::EditRole);
    e->SetEditValue(value);
    e->setProperty(loadedValueProperty, value);
}

void GridCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                    const QModelIndex& index) const
{
    auto* e = qobject_cast<CustomEdit*>(editor);
    if (!e)
        return;
    if (auto* text = qobject_cast<CustomTextEdit*>(e))
        text->postEditValue();
    // Only what the user changed is written: the editor may hold the field's
    // display text rather than its value.
    const QVariant loaded = e->property(loadedValueProperty);
    const QVariant value = e->EditValue();
    if (value == loaded && value.isNull() == loaded.isNull())
        return;
    // Qt calls this from its own code: a database error is reported here.
    guard([&] { model->setData(index, value, Qt::EditRole); });
}

void GridCellDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const
{
    (void)index;
    editor->setGeometry(option.rect);
}

bool GridCellDelegate::eventFilter(QObject* watched, QEvent* event)
{
    auto* input = qobject_cast<QWidget*>(watched);
    auto* editor = input ? qobject_cast<CustomEdit*>(input->parentWidget()) : nullptr;
    auto* site = qobject_cast<GridTableSite*>(parent());
    if (!editor || editor->focusProxy() != input || !site)
        return QStyledItemDelegate::eventFilter(watched, event);
    if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // The editor's own popup, a message box or another program took the
        // focus: the editor stays. So does one the site is closing already.
        if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason ||
            site->isClosing(editor))
            return false;
        const QWidget* now = QApplication::focusWidget();
        if (now && (now == editor || editor->isAncestorOf(now)))
            return false;
        if (now && (now == site || site->isAncestorOf(now))) {
            // A click inside the grid: on another cell the site closes the
            // editor itself; on a header, the indicator or a scroll bar the
            // editor stays and has the focus back.
            QTimer::singleShot(0, editor, [editor, site] {
                if (editor->isVisible())
                    editor->setFocus(Qt::OtherFocusReason);
            });
            return false;
        }
        // The focus went to another control of the window.
        emit commitData(editor);
        emit closeEditor(editor, NoHint);
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (!tab || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return false;
        const bool back =
            key->key() == Qt::Key_Backtab || key->modifiers().testFlag(Qt::ShiftModifier);
        emit commitData(editor);
        if (site->tabKeyNavigation()) {
            emit closeEditor(editor, back ? EditPreviousItem : EditNextItem);
        } else {
            // Tab leaves the grid as it would without an editor.
            emit closeEditor(editor, NoHint);
            QKeyEvent again(QEvent::KeyPress, back ? Qt::Key_Backtab : Qt::Key_Tab,
                            key->modifiers());
            QCoreApplication::sendEvent(site, &again);
        }
        return true;
    }
    return false;
}

bool GridCellDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                   const QStyleOptionViewItem& option, const QModelIndex& index)
{
    CustomGridItem* item = cellItem(index);
    if (!event || !item || !qobject_cast<CustomCheckBoxProperties*>(item->GetProperties()))
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    bool toggle = false;
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* me = static_cast<QMouseEvent*>(event);
        toggle = me->button() == Qt::LeftButton && option.rect.contains(me->position().toPoint());
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        toggle = key == Qt::Key_Space || key == Qt::Key_Select;
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        return true; // a double click is two toggles, not an editor
    }
    if (!toggle || !item->CanEdit())
        return false;
    // The in-place check box editor toggles, so its modify permission decides.
    auto* editor = createInplaceEditor(*item->propertiesForCell(), nullptr);
    auto* box = qobject_cast<CustomCheckBox*>(editor);
    if (box) {
        box->SetEditValue(index.data(Qt::EditRole));
        const QVariant before = box->EditValue();
        box->checkBox()->click();
        const QVariant after = box->EditValue();
        if (after != before || after.isNull() != before.isNull())
            guard([&] { model->setData(index, after, Qt::EditRole); });
    }
    delete editor;
    return true;
}

} // namespace tk
