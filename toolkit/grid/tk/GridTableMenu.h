#pragma once

// The context menu of the table sites.

#include <QMenu>
#include <QPointer>

namespace tk {

class CustomGridTableView;

// "Copy" (the selected rows, else the focused one), "Copy all" and "Export
// as CSV…" for a table-like view: the rows as the user takes them away
// (GridExport). Belongs to its site; a disabled site never opens it.
class GridTableMenu : public QMenu
{
    Q_OBJECT
public:
    GridTableMenu(CustomGridTableView* view, QWidget* site);

    // Shows the menu at `globalPos` with the entries the rows allow; returns
    // at once (the entries act when chosen).
    void open(const QPoint& globalPos);

    QAction* copyAction() const { return m_copy; }
    QAction* copyAllAction() const { return m_copyAll; }
    QAction* exportAction() const { return m_export; }

private:
    // Asks for the file in a save dialog, then writes every row.
    void exportCsv();

    QPointer<CustomGridTableView> m_view;
    QAction* m_copy;    // owned (child)
    QAction* m_copyAll; // owned (child)
    QAction* m_export;  // owned (child)
    QString m_folder;   // where the last export went
};

} // namespace tk
