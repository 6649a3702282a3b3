#pragma once

// The controllers of the grid's views: input (typing, keys, select-all) and
// the hint decision.

#include <QObject>
#include <QPoint>

class QKeyEvent;

namespace tk {

class CustomGridView;

// Handles a view's input: typing (incremental search), keys and the hint
// decision. Owned by its view; created by the view's factory.
class GridController : public QObject
{
    Q_OBJECT
public:
    explicit GridController(QObject* owner = nullptr);
    CustomGridView* view() const;

    // The base's decision whether a hint window may be shown for the cell or
    // header at `globalPos`: the grid's window is active (or the grid is a
    // window of its own), the grid is visible and the widget under that point
    // is the grid's.
    virtual bool CanShowHint(const QPoint& globalPos) const;

    // A key the view's site did not handle itself; true when used.
    virtual bool keyPress(QKeyEvent* event);
    // Typed text for the incremental search; true when used.
    bool incSearchKey(const QString& text);
};

// Table controllers: select-all of rows (and, in table views, cells), the
// first row shown, copying rows to the clipboard.
class GridTableController : public GridController
{
    Q_OBJECT
public:
    explicit GridTableController(QObject* owner = nullptr);
    // Selects every row; in table views with cell selection every cell.
    virtual void SelectAll();
    bool keyPress(QKeyEvent* event) override;

    // The first row the view's site shows (0 when it shows none).
    int TopRowIndex() const { return m_topRow; }
    // Scrolls the site so that `row` comes first, as far as the rows allow.
    void SetTopRowIndex(int row);
    // The site reports the first row it shows.
    void topRowShown(int row) { m_topRow = row; }

    // Puts the chosen rows (all rows with `all`) on the clipboard as text.
    void CopyToClipboard(bool all);

signals:
    // For the site: show `row` first.
    void topRowIndexRequested(int row);

private:
    int m_topRow = 0;
};

class GridBandedTableController : public GridTableController
{
    Q_OBJECT
public:
    explicit GridBandedTableController(QObject* owner = nullptr);
};

class GridCardViewController : public GridController
{
    Q_OBJECT
public:
    explicit GridCardViewController(QObject* owner = nullptr);
};

class GridChartController : public GridController
{
    Q_OBJECT
public:
    explicit GridChartController(QObject* owner = nullptr);
};

} // namespace tk
