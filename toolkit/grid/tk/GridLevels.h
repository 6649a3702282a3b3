#pragma once

// The levels of a grid: which view shows the records at each depth.

#include "tk/FormLoader.h"
#include "tk/GridViews.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace tk {

class Grid;
class GridLevel;
class GridLevelOptions;

using GridLevelClass = ClassRef<GridLevel, QObject*>;
using GridLevelOptionsClass = ClassRef<GridLevelOptions, QObject*>;

class GridLevelOptions : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool DetailTabsPosition READ DetailTabs WRITE SetDetailTabs)
public:
    explicit GridLevelOptions(QObject* owner = nullptr) : QObject(owner) {}
    bool DetailTabs() const { return m_detailTabs; }
    void SetDetailTabs(bool v) { m_detailTabs = v; }

private:
    bool m_detailTabs = false;
};

// The option set of a grid's root level.
class GridRootLevelOptions : public GridLevelOptions
{
    Q_OBJECT
public:
    explicit GridRootLevelOptions(QObject* owner = nullptr) : GridLevelOptions(owner) {}
};

// A level: which view shows the records at this depth, and the child levels
// below it. The view is not owned (it belongs to the grid); a form names it
// by its objectName. Child levels are owned.
class GridLevel : public QObject, public FormLoadable
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(QString GridView READ GridViewName WRITE SetGridViewName)
    Q_PROPERTY(tk::GridLevelOptions* Options READ Options)
public:
    explicit GridLevel(QObject* owner = nullptr);

    Grid* grid() const;
    GridLevel* parentLevel() const;

    QString Caption() const { return m_caption; }
    void SetCaption(const QString& c) { m_caption = c; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool v) { m_visible = v; }

    CustomGridView* GridViewObject() const { return m_view; }
    void SetGridView(CustomGridView* view);
    QString GridViewName() const;
    // Looked up among the grid's views now or when the grid is loaded.
    void SetGridViewName(const QString& name);
    void resolveView();

    int Count() const { return int(m_levels.size()); }
    GridLevel* Items(int index) const;
    // A new child level of the factory's class.
    GridLevel* Add();
    void addLevel(GridLevel* level);

    GridLevelOptions* Options() const;
    virtual GridLevelClass childLevelClass() const;
    virtual GridLevelOptionsClass optionsClass() const;

    void formChildLoaded(QObject* child) override;

private:
    QString m_caption;
    bool m_visible = true;
    QPointer<CustomGridView> m_view;
    QString m_viewName;
    QList<GridLevel*> m_levels;                    // owned (children)
    mutable GridLevelOptions* m_options = nullptr; // owned, made on first use
};

// The grid's invisible top level, whose children are the levels a form lists.
class GridRootLevel : public GridLevel
{
    Q_OBJECT
public:
    explicit GridRootLevel(QObject* owner = nullptr);
    GridLevelOptionsClass optionsClass() const override;
};

} // namespace tk
