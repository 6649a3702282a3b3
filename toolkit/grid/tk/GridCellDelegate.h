#pragma once

// The delegate of the table sites: paints and edits each cell with its
// item's properties.

#include "tk/GridViews.h"

#include <QPointer>
#include <QStyledItemDelegate>

namespace tk {

// Paints each cell with its item's properties and content style, and edits
// it with an in-place editor of the properties' editor class. An editor is
// left as a grid cell is: Escape drops what was typed; Enter, Tab, a click
// on another cell or on another control of the window write it, and only
// when it differs from what the editor was given. Its own popup, a message
// box or another program taking the focus leave it open. Owned by its site.
class GridCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit GridCellDelegate(CustomGridTableView* view, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // Also watches each editor's inner control (its focus proxy).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<CustomGridTableView> m_view;
};

} // namespace tk
