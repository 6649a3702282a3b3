#pragma once

// The grid control, its levels, its look-and-feel and the registry of view
// kinds.

#include "tk/ClassRegistry.h"
#include "tk/FormLoader.h"
#include "tk/GridViews.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

class QStackedLayout;

namespace tk {

class Grid;
class GridLevel;
class GridLevelOptions;

using GridLevelClass = ClassRef<GridLevel, QObject*>;
using GridLevelOptionsClass = ClassRef<GridLevelOptions, QObject*>;

// The look of a grid. Kind follows the shared setting (RootKind) until it is
// assigned; then AssignedValues holds lfvKind. Owned by its grid.
class GridLookAndFeel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(tk::GridEnum::LookAndFeelKind Kind READ Kind WRITE SetKind)
    Q_PROPERTY(bool NativeStyle READ NativeStyle WRITE SetNativeStyle)
    Q_PROPERTY(AssignedLookAndFeelValues AssignedValues READ AssignedValues)
public:
    enum AssignedLookAndFeelValue
    {
        lfvKind = 0x1,
        lfvNativeStyle = 0x2
    };
    Q_DECLARE_FLAGS(AssignedLookAndFeelValues, AssignedLookAndFeelValue)
    Q_FLAG(AssignedLookAndFeelValues)

    explicit GridLookAndFeel(QObject* owner = nullptr);
    GridEnum::LookAndFeelKind Kind() const;
    void SetKind(GridEnum::LookAndFeelKind kind);
    bool NativeStyle() const;
    void SetNativeStyle(bool v);
    AssignedLookAndFeelValues AssignedValues() const { return m_assigned; }

    // The shared setting that grids without an assigned kind follow.
    static GridEnum::LookAndFeelKind RootKind();
    static void SetRootKind(GridEnum::LookAndFeelKind kind);

signals:
    void Changed();

private:
    GridEnum::LookAndFeelKind m_kind = GridEnum::lfStandard;
    bool m_nativeStyle = false;
    AssignedLookAndFeelValues m_assigned;
};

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

// The grid control: shows the view of its active level. Owns its views
// (children), its levels (through the root level) and its look-and-feel.
//
// Focus: the grid "enters" when the focus moves into it from outside and
// "exits" when it leaves; DoEnter/DoExit are the processing, which raises
// OnEnter/OnExit.
//
// Changes of the focused record are change records that the grid runs at
// once, or at EndUpdate when it is inside an update.
class Grid : public QWidget, public FormLoadable
{
    Q_OBJECT
    Q_PROPERTY(tk::GridLookAndFeel* LookAndFeel READ LookAndFeel)
    Q_PROPERTY(tk::GridLevel* Levels READ Levels)
public:
    explicit Grid(QWidget* parent = nullptr);
    ~Grid() override;

    GridLookAndFeel* LookAndFeel() const { return m_lookAndFeel; }
    // The root level (made on first use by the factory).
    GridLevel* Levels() const;
    virtual GridLevelClass rootLevelClass() const;
    virtual GridViewClass defaultViewClass() const;

    // A new view owned by the grid (the default view class when `cls` is
    // not valid).
    CustomGridView* CreateView(GridViewClass cls = {});
    void addView(CustomGridView* view);
    int ViewCount() const { return int(m_views.size()); }
    CustomGridView* Views(int index) const;
    CustomGridView* findView(const QString& name) const;

    // The level whose view is shown: the first visible top level unless set.
    GridLevel* ActiveLevel() const;
    void SetActiveLevel(GridLevel* level);
    CustomGridView* ActiveView() const;
    // Shows the active level's view again (after levels or views changed).
    void updateActiveView();

    void BeginUpdate();
    void EndUpdate();
    bool IsUpdating() const { return m_updateCount > 0; }

    // Change records of focused records, from the views.
    void addFocusedRecordChange(CustomGridView* view, int prevRecord, int focusedRecord);

    void formChildLoaded(QObject* child) override;
    void formLoaded() override;

signals:
    // The standard enter and exit notifications.
    void OnEnter(QObject* sender);
    void OnExit(QObject* sender);

protected:
    virtual void DoEnter();
    virtual void DoExit();
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void focusMoved(QWidget* old, QWidget* now);
    void applyLook();
    bool contains(const QWidget* w) const;

    struct FocusedChange
    {
        QPointer<CustomGridView> view;
        int prev;
        int focused;
    };

    GridLookAndFeel* m_lookAndFeel;           // owned
    mutable GridLevel* m_rootLevel = nullptr; // owned, made on first use
    QList<QPointer<CustomGridView>> m_views;  // owned (children)
    QPointer<GridLevel> m_activeLevel;
    QStackedLayout* m_layout;
    int m_updateCount = 0;
    std::vector<FocusedChange> m_pending;
};

// The registry of view kinds: (description, view class) pairs. Registering
// a view kind also makes its class form-loadable, and removing it withdraws
// it. Adding a present class does nothing; removing an absent one does
// nothing; while sorted, an addition re-sorts. It starts with the toolkit's
// eight view kinds. Process-wide; GUI thread only.
class GridViewRegistry
{
public:
    struct Entry
    {
        GridViewClass viewClass;
        QString description;
    };

    static GridViewRegistry& instance();

    void Register(GridViewClass cls, const QString& description);
    void Unregister(GridViewClass cls);
    bool isRegistered(GridViewClass cls) const;
    GridViewClass findByClassName(const QString& className) const;
    QString description(GridViewClass cls) const;
    QList<Entry> entries() const { return m_entries; }
    int Count() const { return int(m_entries.size()); }
    bool Sorted() const { return m_sorted; }
    void SetSorted(bool sorted);

private:
    GridViewRegistry();
    void sort();
    QList<Entry> m_entries;
    bool m_sorted = false;
};

// The form class name of a grid class: its class name without a namespace.
QString gridClassName(const QMetaObject* meta);

// Registers a grid class for form loading under its class name.
template <class T> void registerGridFormClass()
{
    ClassRegistry::instance().registerClass<T>(gridClassName(&T::staticMetaObject));
}
template <class T> void unregisterGridFormClass()
{
    ClassRegistry::instance().unregisterClass(gridClassName(&T::staticMetaObject));
}

} // namespace tk

Q_DECLARE_OPERATORS_FOR_FLAGS(tk::GridLookAndFeel::AssignedLookAndFeelValues)
