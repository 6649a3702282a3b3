#pragma once

// The grid control and its look-and-feel.

#include "tk/Buttons.h"
#include "tk/FocusWithin.h"
#include "tk/FormLoader.h"
#include "tk/GridLevels.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

class QStackedLayout;

namespace tk {

// The look of a grid, of the editor toolkit's kinds. Kind follows the shared setting (RootKind)
// until it is assigned; then AssignedValues holds lfvKind. Owned by its grid.
class GridLookAndFeel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(tk::LookAndFeel::LookAndFeelKind Kind READ Kind WRITE SetKind)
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
    tk::LookAndFeel::LookAndFeelKind Kind() const;
    void SetKind(tk::LookAndFeel::LookAndFeelKind kind);
    bool NativeStyle() const;
    void SetNativeStyle(bool v);
    AssignedLookAndFeelValues AssignedValues() const { return m_assigned; }

    // The shared setting that grids without an assigned kind follow.
    static tk::LookAndFeel::LookAndFeelKind RootKind();
    static void SetRootKind(tk::LookAndFeel::LookAndFeelKind kind);

signals:
    void Changed();

private:
    tk::LookAndFeel::LookAndFeelKind m_kind = tk::LookAndFeel::lfStandard;
    bool m_nativeStyle = false;
    AssignedLookAndFeelValues m_assigned;
};

// The grid control: shows the view of its active level. Owns its views
// (children), its levels (through the root level) and its look-and-feel.
//
// Focus: the grid "enters" when the focus moves into it from outside inside
// its window and "exits" when it leaves (FocusWithin); DoEnter/DoExit are
// the processing, which raises OnEnter/OnExit.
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
    void applyLook();

    struct FocusedChange
    {
        QPointer<CustomGridView> view;
        int prev;
        int focused;
    };

    GridLookAndFeel* m_lookAndFeel;           // owned
    FocusWithin* m_focus;                     // owned
    mutable GridLevel* m_rootLevel = nullptr; // owned, made on first use
    QList<QPointer<CustomGridView>> m_views;  // owned (children)
    QPointer<GridLevel> m_activeLevel;
    QStackedLayout* m_layout;
    int m_updateCount = 0;
    std::vector<FocusedChange> m_pending;
};

} // namespace tk

Q_DECLARE_OPERATORS_FOR_FLAGS(tk::GridLookAndFeel::AssignedLookAndFeelValues)
