#pragma once

// The widget that shows a table or banded table view: a QTableView over the
// view's table model, cells painted and edited by the cell delegate.

#include "tk/GridViews.h"

#include <QTableView>
#include <QTimer>

#include <optional>

class QLabel;

namespace tk {

class GridCellDelegate;
class GridHint;
class GridTableMenu;
class GridTableModel;

// The site of the table and banded table views. Belongs to its grid widget
// and reads its view; it never holds records of its own.
class GridTableSite : public QTableView
{
    Q_OBJECT
public:
    GridTableSite(GridTableView* view, QWidget* parent);

    GridTableModel* gridModel() const { return m_model; }
    GridTableView* gridView() const { return m_view; }
    QLabel* groupByBox() const { return m_groupByBox; }
    QWidget* frameWidget() const { return m_frame; }
    // The widget that holds the group-by box, the band header and the table.
    QWidget* container() const { return m_frame; }

    // Applies the view's options (header, indicator, sizing, moving, editing).
    void applyOptions();
    // The site is closing `editor` now (and gives the focus back to itself).
    bool isClosing(const QWidget* editor) const { return editor && editor == m_closingEditor; }
    // Toggles the check box of a cell through an in-place editor.
    bool toggleCheck(const QModelIndex& index);
    // The context menu (made when first opened), else nullptr.
    GridTableMenu* menu() const { return m_menu; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyboardSearch(const QString& search) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The first row shown at a vertical scroll position.
    int topRowAt(int scrollValue) const;
    // Scrolls so that `row` comes first, as far as the rows allow.
    void showTopRow(int row);
    // Opens the context menu at `globalPos`, or under the focused cell.
    void openMenu(std::optional<QPoint> globalPos);
    void showFocused();
    // Selection and anchor after the focus moved to `row` by input.
    void applySelection(int row);
    void headerClicked(int section);
    void sectionResized(int logical, int oldSize, int newSize);
    void sectionMoved(int logical, int oldVisual, int newVisual);

    GridTableView* m_view; // not owned: the site shows it
    GridTableModel* m_model;
    GridCellDelegate* m_delegate;    // owned (child)
    GridHint* m_hint;                // owned (child)
    GridTableMenu* m_menu = nullptr; // owned (child), made when first opened
    QWidget* m_frame = nullptr;
    QLabel* m_groupByBox = nullptr;
    QWidget* m_bandHeader = nullptr;
    Qt::KeyboardModifiers m_modifiers;
    bool m_syncing = false;
    bool m_applying = false;
    bool m_currentMoved = false;
    bool m_pressedFocusedCell = false; // the last press was on the focused cell
    const QWidget* m_closingEditor = nullptr;
};

} // namespace tk
