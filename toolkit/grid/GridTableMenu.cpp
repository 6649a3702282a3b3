#include "tk/GridTableMenu.h"

#include "tk/Application.h"
#include "tk/GridControllers.h"
#include "tk/GridExport.h"
#include "tk/GridViews.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace tk {

GridTableMenu::GridTableMenu(CustomGridTableView* view, QWidget* site)
    : QMenu(site), m_view(view), m_copy(addAction(tr("Copy"))), m_copyAll(addAction(tr("Copy all")))
{
    setObjectName(QStringLiteral("gridMenu"));
    addSeparator();
    m_export = addAction(tr("Export as CSV\u2026"));
    m_copy->setObjectName(QStringLiteral("gridCopy"));
    m_copyAll->setObjectName(QStringLiteral("gridCopyAll"));
    m_export->setObjectName(QStringLiteral("gridExport"));
    // Shown beside the entry; the site's controller handles the key itself.
    m_copy->setShortcut(QKeySequence::Copy);
    m_copy->setShortcutContext(Qt::WidgetShortcut);
    const auto copy = [this](bool all) {
        if (auto* c = m_view ? qobject_cast<GridTableController*>(m_view->Controller()) : nullptr)
            c->CopyToClipboard(all);
    };
    connect(m_copy, &QAction::triggered, this, [copy] { guard([&] { copy(false); }); });
    connect(m_copyAll, &QAction::triggered, this, [copy] { guard([&] { copy(true); }); });
    // Queued: the dialog opens after the menu has closed and its own
    // handling has ended.
    connect(m_export, &QAction::triggered, this, &GridTableMenu::exportCsv, Qt::QueuedConnection);
}

void GridTableMenu::open(const QPoint& globalPos)
{
    const int rows = m_view ? m_view->DataController()->RowCount() : 0;
    m_copy->setEnabled(m_view && !m_view->chosenRows().isEmpty());
    m_copyAll->setEnabled(rows > 0);
    m_export->setEnabled(rows > 0);
    popup(globalPos);
}

void GridTableMenu::exportCsv()
{
    if (!m_view || m_view->DataController()->RowCount() == 0)
        return;
    if (m_folder.isEmpty())
        m_folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QFileDialog dialog(parentWidget() ? parentWidget()->window() : nullptr, tr("Export as CSV"),
                       m_folder, tr("CSV files (*.csv);;All files (*)"));
    dialog.setObjectName(QStringLiteral("exportDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    const QPointer<GridTableMenu> alive(this);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // The dialog's loop may have run anything, also the end of this menu's view.
    if (!alive || !m_view || !accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    m_folder = QFileInfo(path).absolutePath();
    // The rows as the list holds them now, after the dialog.
    guard([&] { exportGridCsv(*m_view, path); });
}

} // namespace tk
