#pragma once

// The widgets that show the views: a table (QTableView over a model of the
// data controller, cells painted and edited by a delegate with the items'
// properties), cards and a bar chart. Sites belong to their grid widget and
// read their view; they never hold records of their own.

#include "tk/GridViews.h"

#include <QAbstractScrollArea>
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>

class QLabel;

namespace tk {

class CustomEdit;

// Rows and shown items of a table-like view. Values are read from the data
// controller cell by cell, only for what is asked.
class GridTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit GridTableModel(CustomGridTableView* view, QObject* parent = nullptr);

    CustomGridItem* itemAt(int column) const;
    int columnOf(const CustomGridItem* item) const;
    CustomGridTableView* view() const { return m_view; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Every row and item may differ.
    void reset();
    void recordChanged(int record);

private:
    QPointer<CustomGridTableView> m_view;
};

// Paints each cell with its item's properties and content style, and edits
// it with an in-place editor of the properties' editor class.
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

    // The check box area of a cell.
    static QRect checkRect(const QRect& cell);

private:
    QPointer<CustomGridTableView> m_view;
};

// The row indicator at the left edge: marks the focused row.
class GridIndicatorHeader : public QHeaderView
{
    Q_OBJECT
public:
    explicit GridIndicatorHeader(CustomGridTableView* view, QWidget* parent = nullptr);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    QPointer<CustomGridTableView> m_view;
};

// The site of the table and banded table views.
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
    // Toggles the check box of a cell through an in-place editor.
    bool toggleCheck(const QModelIndex& index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyboardSearch(const QString& search) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

private:
    void showFocused();
    // Selection and anchor after the focus moved to `row` by input.
    void applySelection(int row);
    void headerClicked(int section);
    void sectionResized(int logical, int oldSize, int newSize);
    void sectionMoved(int logical, int oldVisual, int newVisual);
    void showHint(const QPoint& pos, const QPoint& globalPos);
    void checkHint();

    GridTableView* m_view; // not owned: the site shows it
    GridTableModel* m_model;
    GridCellDelegate* m_delegate;
    QWidget* m_frame = nullptr;
    QLabel* m_groupByBox = nullptr;
    QWidget* m_bandHeader = nullptr;
    QTimer m_hintCheck;
    QPoint m_hintGlobalPos;
    Qt::KeyboardModifiers m_modifiers;
    bool m_syncing = false;
    bool m_applying = false;
    bool m_currentMoved = false;
};

// The site of the card views: cards of caption and value rows, laid out left
// to right and top to bottom; only visible cards are painted.
class GridCardSite : public QAbstractScrollArea
{
    Q_OBJECT
public:
    GridCardSite(GridCardView* view, QWidget* parent);
    // The card rectangle of a record's row, in viewport coordinates.
    QRect cardRect(int row) const;
    int rowAt(const QPoint& pos) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    int cardHeight() const;
    int cardsPerLine() const;
    void updateScroll();
    void ensureVisible(int row);

    GridCardView* m_view; // not owned
};

// The site of the chart views: a bar chart of the series over the categories.
class GridChartSite : public QWidget
{
    Q_OBJECT
public:
    GridChartSite(GridChartView* view, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    GridChartView* m_view; // not owned
};

} // namespace tk
