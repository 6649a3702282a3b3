/*
 * Runs a grid widget: it owns a look-and-feel, a focus watcher, a stacked layout and a list of
 * views, and its root level decides which view's site the layout shows. Views join through
 * CreateView, or through formChildLoaded when a form is loaded, and each join makes the root level
 * resolve its views again. formLoaded and showEvent pick the active view and put its site on top.
 * Between BeginUpdate and EndUpdate, focused-record changes are queued and raised when the
 * outermost update ends. Look-and-feel changes reach applyLook through Changed.
 */
#include "tk/Grid.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QStackedLayout>

namespace tk {

namespace {

// Process-wide default kind that a look-and-feel reports while its own kind is unassigned.
LookAndFeel::LookAndFeelKind g_rootKind = tk::LookAndFeel::lfStandard;

} // namespace

// ---- GridLookAndFeel -------------------------------------------------------------

GridLookAndFeel::GridLookAndFeel(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("LookAndFeel"));
}

LookAndFeel::LookAndFeelKind GridLookAndFeel::Kind() const
{
    // A kind counts only once SetKind has marked it assigned; NativeStyle has no such fallback.
    return m_assigned.testFlag(lfvKind) ? m_kind : g_rootKind;
}

void GridLookAndFeel::SetKind(tk::LookAndFeel::LookAndFeelKind kind)
{
    m_kind = kind;
    m_assigned |= lfvKind;
    emit Changed();
}

bool GridLookAndFeel::NativeStyle() const
{
    return m_nativeStyle;
}

void GridLookAndFeel::SetNativeStyle(bool v)
{
    m_nativeStyle = v;
    m_assigned |= lfvNativeStyle;
    emit Changed();
}

LookAndFeel::LookAndFeelKind GridLookAndFeel::RootKind()
{
    return g_rootKind;
}

void GridLookAndFeel::SetRootKind(tk::LookAndFeel::LookAndFeelKind kind)
{
    // Emits nothing, so an existing grid shows the new kind only at its next applyLook.
    g_rootKind = kind;
}

// ---- Grid ------------------------------------------------------------------------

Grid::Grid(QWidget* parent)
    : QWidget(parent), m_lookAndFeel(new GridLookAndFeel(this)), m_focus(new FocusWithin(this)),
      m_layout(new QStackedLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    setFocusPolicy(Qt::StrongFocus);
    connect(m_lookAndFeel, &GridLookAndFeel::Changed, this, [this] { applyLook(); });
    connect(m_focus, &FocusWithin::entered, this, [this] { guard([this] { DoEnter(); }); });
    connect(m_focus, &FocusWithin::left, this, [this] { guard([this] { DoExit(); }); });
    applyLook();
}

Grid::~Grid()
{
    // Nothing of a grid being destroyed runs its enter or exit processing.
    m_focus->stop();
    // Views delete their sites; do it while the grid is still a whole widget.
    // Deleting a view removes it from m_views: walk a copy.
    const QList<QPointer<CustomGridView>> views = m_views;
    for (const auto& v : views)
        delete v.data();
}

GridLevel* Grid::Levels() const
{
    if (!m_rootLevel) {
        // Created lazily on first access, including from const callers, hence the const_cast.
        m_rootLevel = rootLevelClass().create(const_cast<Grid*>(this));
        m_rootLevel->setObjectName(QStringLiteral("Levels"));
    }
    return m_rootLevel;
}

GridLevelClass Grid::rootLevelClass() const
{
    return GridLevelClass::of<GridRootLevel>();
}

GridViewClass Grid::defaultViewClass() const
{
    return GridViewClass::of<GridDBTableView>();
}

CustomGridView* Grid::CreateView(GridViewClass cls)
{
    // An invalid class falls back to defaultViewClass.
    CustomGridView* v = (cls.isValid() ? cls : defaultViewClass()).create(this);
    addView(v);
    return v;
}

void Grid::addView(CustomGridView* view)
{
    // Null or already-listed views are ignored, so a view is never listed twice.
    if (!view || m_views.contains(view))
        return;
    view->setParent(this);
    m_views.append(view);
    connect(view, &QObject::destroyed, this, [this, view] {
        m_views.removeAll(view);
        // The destroyed signal arrives after the QPointer has cleared, so null entries are dropped
        // too.
        m_views.removeAll(nullptr);
    });
    Levels()->resolveView();
}

CustomGridView* Grid::Views(int index) const
{
    // An out-of-range index gives null instead of asserting.
    return index >= 0 && index < m_views.size() ? m_views.at(index).data() : nullptr;
}

CustomGridView* Grid::findView(const QString& name) const
{
    for (const auto& v : m_views)
        if (v && v->objectName() == name)
            return v;
    return nullptr;
}

GridLevel* Grid::ActiveLevel() const
{
    // An explicitly set level wins; otherwise the first visible child of the root is active, and
    // null if none is visible.
    if (m_activeLevel)
        return m_activeLevel;
    const GridLevel* root = Levels();
    for (int i = 0; i < root->Count(); ++i)
        if (root->Items(i)->Visible())
            return root->Items(i);
    return nullptr;
}

void Grid::SetActiveLevel(GridLevel* level)
{
    m_activeLevel = level;
    updateActiveView();
}

CustomGridView* Grid::ActiveView() const
{
    const GridLevel* l = ActiveLevel();
    return l ? l->GridViewObject() : nullptr;
}

void Grid::updateActiveView()
{
    CustomGridView* v = ActiveView();
    if (!v)
        return;
    QWidget* site = v->site(this);
    // The site is added to the stacked layout only once and reused when the view becomes active
    // again.
    if (m_layout->indexOf(site) < 0)
        m_layout->addWidget(site);
    m_layout->setCurrentWidget(site);
    setFocusProxy(site);
    applyLook();
}

void Grid::BeginUpdate()
{
    ++m_updateCount;
}

void Grid::EndUpdate()
{
    if (m_updateCount == 0)
        return;
    // Nested updates: after two BeginUpdate calls one EndUpdate only lowers the count to 1 and
    // raises nothing.
    if (--m_updateCount > 0)
        return;
    // Handlers may start a new update or add changes; take the list first.
    std::vector<FocusedChange> pending;
    pending.swap(m_pending);
    for (const FocusedChange& c : pending)
        if (c.view && !c.view->IsDestroying())
            c.view->raiseFocusedRecordChanged(c.prev, c.focused);
}

void Grid::addFocusedRecordChange(CustomGridView* view, int prevRecord, int focusedRecord)
{
    // Changes from loading or destroying views are dropped, not queued.
    if (!view || view->IsLoading() || view->IsDestroying())
        return;
    if (IsUpdating()) {
        m_pending.push_back(FocusedChange{view, prevRecord, focusedRecord});
        return;
    }
    view->raiseFocusedRecordChanged(prevRecord, focusedRecord);
}

void Grid::formChildLoaded(QObject* child)
{
    if (auto* v = qobject_cast<CustomGridView*>(child))
        addView(v);
    else if (auto* l = qobject_cast<GridLevel*>(child))
        Levels()->addLevel(l);
}

void Grid::formLoaded()
{
    Levels()->resolveView();
    updateActiveView();
}

void Grid::DoEnter()
{
    emit OnEnter(this);
}

void Grid::DoExit()
{
    emit OnExit(this);
}

void Grid::showEvent(QShowEvent* event)
{
    for (const auto& v : std::as_const(m_views))
        if (auto* dc = v ? qobject_cast<DBDataController*>(v->DataController()) : nullptr)
            dc->resolveDataSource();
    updateActiveView();
    QWidget::showEvent(event);
}

void Grid::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
}

void Grid::applyLook()
{
    // Flat looks draw plain frames; the standard look keeps the style's.
    const auto kind = m_lookAndFeel->Kind();
    const bool flat = kind == tk::LookAndFeel::lfFlat || kind == tk::LookAndFeel::lfUltraFlat;
    for (auto* frame : findChildren<QFrame*>(Qt::FindChildrenRecursively)) {
        // Only scroll-area frames are restyled; other frames keep their shape.
        if (!qobject_cast<QAbstractScrollArea*>(frame))
            continue;
        frame->setFrameShape(flat ? QFrame::Box : QFrame::StyledPanel);
        frame->setFrameShadow(flat ? QFrame::Plain : QFrame::Sunken);
    }
    setProperty("lookAndFeelKind", int(kind));
}

} // namespace tk
