/*
 * Levels form a QObject tree under a Grid: each level finds its grid by walking up its parents,
 * owns its child levels, and makes its options object on first request. A level names its view
 * either by pointer or by name only; a name is bound to a view by resolveView, which also recurses
 * into the child levels. Changing a view or adding a level asks the grid to update its active
 * view.
 */
#include "tk/GridLevels.h"

#include "tk/Grid.h"

namespace tk {

GridLevel::GridLevel(QObject* owner) : QObject(owner) {}

Grid* GridLevel::grid() const
{
    // Walks every ancestor, not just the direct parent, so a level nested any depth below the grid
    // still finds it; null when no Grid is above.
    for (QObject* p = parent(); p; p = p->parent())
        if (auto* g = qobject_cast<Grid*>(p))
            return g;
    return nullptr;
}

GridLevel* GridLevel::parentLevel() const
{
    return qobject_cast<GridLevel*>(parent());
}

void GridLevel::SetGridView(CustomGridView* view)
{
    m_view = view;
    // The name is copied now, so it still answers if the pointer is later cleared by
    // SetGridViewName.
    m_viewName = view ? view->objectName() : QString();
    if (Grid* g = grid())
        g->updateActiveView();
}

QString GridLevel::GridViewName() const
{
    return m_view ? m_view->objectName() : m_viewName;
}

void GridLevel::SetGridViewName(const QString& name)
{
    m_view = nullptr;
    m_viewName = name;
    resolveView();
}

void GridLevel::resolveView()
{
    // Returning early here also skips the children, so only an unbound level with a name passes
    // resolution down.
    if (m_view || m_viewName.isEmpty())
        return;
    if (Grid* g = grid()) {
        if (CustomGridView* v = g->findView(m_viewName)) {
            m_view = v;
            g->updateActiveView();
        }
    }
    for (GridLevel* l : m_levels)
        l->resolveView();
}

GridLevel* GridLevel::Items(int index) const
{
    return index >= 0 && index < m_levels.size() ? m_levels.at(index) : nullptr;
}

GridLevel* GridLevel::Add()
{
    GridLevel* level = childLevelClass().create(this);
    addLevel(level);
    return level;
}

void GridLevel::addLevel(GridLevel* level)
{
    if (!level || m_levels.contains(level))
        return;
    // Reparenting makes this level own the child; the destroyed connection keeps m_levels free of
    // dangling pointers.
    level->setParent(this);
    m_levels.append(level);
    connect(level, &QObject::destroyed, this, [this, level] { m_levels.removeAll(level); });
    level->resolveView();
    if (Grid* g = grid())
        g->updateActiveView();
}

GridLevelOptions* GridLevel::Options() const
{
    // Made on first call even from a const getter; subclasses choose the options class through
    // optionsClass.
    if (!m_options) {
        m_options = optionsClass().create(const_cast<GridLevel*>(this));
        m_options->setObjectName(QStringLiteral("Options"));
    }
    return m_options;
}

GridLevelClass GridLevel::childLevelClass() const
{
    return GridLevelClass::of<GridLevel>();
}

GridLevelOptionsClass GridLevel::optionsClass() const
{
    return GridLevelOptionsClass::of<GridLevelOptions>();
}

void GridLevel::formChildLoaded(QObject* child)
{
    if (auto* l = qobject_cast<GridLevel*>(child))
        addLevel(l);
}

GridRootLevel::GridRootLevel(QObject* owner) : GridLevel(owner) {}

GridLevelOptionsClass GridRootLevel::optionsClass() const
{
    return GridLevelOptionsClass::of<GridRootLevelOptions>();
}

} // namespace tk
