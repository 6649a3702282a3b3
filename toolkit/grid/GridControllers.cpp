/*
 * Controllers route keyboard actions for grid views. The base handles incremental search with its
 * Escape and Backspace keys; the table controller adds copying rows to the clipboard, select-all
 * and top-row requests. Each controller is a child of its view and reaches it through parent().
 * The card and chart controllers take only the base behaviour here, and the banded one the
 * table's.
 */
#include "tk/GridControllers.h"

#include "tk/Grid.h"
#include "tk/GridExport.h"
#include "tk/GridViews.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

namespace tk {

GridController::GridController(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("Controller"));
}

CustomGridView* GridController::view() const
{
    return qobject_cast<CustomGridView*>(parent());
}

bool GridController::CanShowHint(const QPoint& globalPos) const
{
    const CustomGridView* v = view();
    const Grid* g = v ? v->grid() : nullptr;
    if (!g)
        return false;
    const QWidget* form = g->window();
    // A grid that is its own window needs no activation check; otherwise its window must be
    // active.
    const bool formOk = form == g || form->isActiveWindow();
    if (!formOk || !g->isVisible())
        return false;
    const QWidget* under = QApplication::widgetAt(globalPos);
    // Hints show only while the pointer is over the grid or one of its descendants.
    return under && (under == g || g->isAncestorOf(under));
}

bool GridController::incSearchKey(const QString& text)
{
    auto* v = qobject_cast<CustomGridTableView*>(view());
    if (!v || !v->OptionsBehavior()->IncSearch())
        return false;
    CustomGridItem* item = v->incSearchItem();
    if (!item)
        return false;
    DataController* dc = v->DataController();
    const QString current = dc->IsIncSearching() ? dc->IncSearchingText() : QString();
    // "\b" stands for Backspace: it trims the last character, and an empty result ends the search.
    if (text == QStringLiteral("\b")) {
        if (!dc->IsIncSearching())
            return false;
        dc->ChangeIncSearchText(item, current.left(current.size() - 1));
        return true;
    }
    if (!dc->ChangeIncSearchText(item, current + text))
        QApplication::beep();
    return true;
}

bool GridController::keyPress(QKeyEvent* event)
{
    DataController* dc = view() ? view()->DataController() : nullptr;
    // Escape and Backspace are taken only while a search is running; otherwise they fall through
    // to the caller.
    if (dc && dc->IsIncSearching()) {
        if (event->key() == Qt::Key_Escape) {
            dc->CancelIncSearching();
            return true;
        }
        if (event->key() == Qt::Key_Backspace)
            return incSearchKey(QStringLiteral("\b"));
    }
    return false;
}

GridTableController::GridTableController(QObject* owner) : GridController(owner) {}

void GridTableController::SelectAll()
{
    if (auto* v = qobject_cast<CustomGridTableView*>(view()))
        v->selectAllRows();
}

void GridTableController::SetTopRowIndex(int row)
{
    // Negative rows are raised to 0 before the request is emitted.
    emit topRowIndexRequested(std::max(0, row));
}

void GridTableController::CopyToClipboard(bool all)
{
    auto* v = qobject_cast<CustomGridTableView*>(view());
    if (!v)
        return;
    QList<int> rows;
    if (all) {
        const int n = v->DataController()->RowCount();
        rows.reserve(n);
        for (int r = 0; r < n; ++r)
            rows.append(r);
    } else {
        // Without all, only the rows the view reports as chosen are copied, in the order it gives
        // them.
        rows = v->chosenRows();
    }
    if (rows.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(gridRowsText(*v, rows));
}

bool GridTableController::keyPress(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        CopyToClipboard(false);
        return true;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        auto* v = qobject_cast<CustomGridTableView*>(view());
        // Select-all is taken only with multi-select; otherwise the key falls to the base
        // controller.
        if (v && v->OptionsSelection()->MultiSelect()) {
            SelectAll();
            return true;
        }
    }
    return GridController::keyPress(event);
}

GridBandedTableController::GridBandedTableController(QObject* owner) : GridTableController(owner) {}
GridCardViewController::GridCardViewController(QObject* owner) : GridController(owner) {}
GridChartController::GridChartController(QObject* owner) : GridController(owner) {}

} // namespace tk
