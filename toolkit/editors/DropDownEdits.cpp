/*
 * Drop-down editors built on the mask edit. The base class owns one popup frame, created on the
 * first open and reused. It sizes and places the popup against the editor on screen, and sends
 * keys from both the popup and the text field through popupKey. Subclasses fill the popup through
 * createPopupContent, preparePopup and popupContentKey: the combo box shows a list of its items
 * and keeps m_itemIndex in step with the edit value, and the date edit shows a calendar with
 * optional Today, Now and Clear buttons and parses typed text with the locale date formats. Every
 * pick asks requestModify, closes the popup and only then changes the value, and each hiding of
 * the popup emits OnCloseUp.
 */
#include "tk/DropDownEdits.h"

#include "tk/DateTimeFormat.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tk {

// ---- popup window --------------------------------------------------------------

DropDownPopup::DropDownPopup(CustomDropDownEdit* owner) : QFrame(owner, Qt::Popup), m_owner(owner)
{
    setObjectName(QStringLiteral("popup"));
    setFrameShape(QFrame::Box);
    // As a completer's list: asking the popup for the focus gives it to the field.
    setFocusProxy(owner->lineEdit());
}

// The owner handles the key first; a key it handles is accepted and goes no further.
void DropDownPopup::keyPressEvent(QKeyEvent* e)
{
    if (m_owner->popupKey(e))
        return e->accept();
    // Typing and the keys the popup does not use belong to the text field.
    QCoreApplication::sendEvent(m_owner->lineEdit(), e);
}

void DropDownPopup::mousePressEvent(QMouseEvent* e)
{
    // A press outside closes the popup; on the editor's drop-down button it
    // must not reach the button as well, which would open the popup again.
    const QPoint at = m_owner->mapFromGlobal(e->globalPosition().toPoint());
    // Only presses outside the frame matter here; whether the press is replayed is decided again
    // on each outside press.
    if (!rect().contains(e->position().toPoint())) {
        // The press point, mapped into the editor, finds the editor's button under it; its
        // "buttonIndex" property is its place in the properties' Buttons list.
        auto* button = qobject_cast<QToolButton*>(m_owner->childAt(at));
        const EditButton* b = button ? m_owner->ActiveProperties()->Buttons()->Item(
                                           button->property("buttonIndex").toInt())
                                     : nullptr;
        // Replay is suppressed only for the default button, whose click would toggle the popup
        // straight back open; a press on any other button still reaches it.
        setAttribute(Qt::WA_NoMouseReplay, b && b->Default());
    }
    QFrame::mousePressEvent(e);
}

// Runs on every hide, whether from CloseUp or from a click outside, so OnCloseUp is emitted in
// both cases.
void DropDownPopup::hideEvent(QHideEvent* e)
{
    QFrame::hideEvent(e);
    m_owner->popupHidden();
}

// ---- drop-down editors ------------------------------------------------------------

CustomDropDownEdit::CustomDropDownEdit(QWidget* parent, bool inPlace,
                                       EditPropertiesClass propertiesClass)
    : CustomMaskEdit(parent, inPlace, propertiesClass)
{}

// std::exchange clears m_popup before the delete, so popupHidden, reached through the popup's
// hideEvent, returns early.
CustomDropDownEdit::~CustomDropDownEdit()
{
    // The popup goes first, while this editor is still whole; its hiding
    // notifies nobody.
    delete std::exchange(m_popup, nullptr);
}

// Null when the active properties are not drop-down properties; each caller checks for that.
CustomDropDownEditProperties* CustomDropDownEdit::dropDownProperties() const
{
    return qobject_cast<CustomDropDownEditProperties*>(ActiveProperties());
}

// False until the first DropDown has created the popup.
bool CustomDropDownEdit::DroppedDown() const
{
    return m_popup && m_popup->isVisible();
}

// The order matters: OnInitPopup is emitted before preparePopup, so a handler can change the items
// or settings the popup is then built from, and OnPopup only after the popup is shown.
void CustomDropDownEdit::DropDown()
{
    if (DroppedDown())
        return;
    // What was typed becomes the value first: the popup opens on it.
    postEditValue();
    // Content is built once; preparePopup refreshes it on every open.
    if (!m_popup) {
        m_popup = new DropDownPopup(this);
        createPopupContent(m_popup);
    }
    // A popup is a window of its own, which would take the application's
    // font and not the editor's.
    m_popup->setFont(font());
    auto* p = dropDownProperties();
    if (p)
        emit p->OnInitPopup(this);
    QSize size = preparePopup();
    // The popup is never narrower than the editor; a preparePopup width of zero or less thus means
    // the editor's width.
    size.setWidth(std::max(size.width(), width()));
    const QRect editor(mapToGlobal(QPoint(0, 0)), this->size());
    // The screen under the editor's centre, or the widget's own screen when that centre lies on
    // none.
    QScreen* screen = QGuiApplication::screenAt(editor.center());
    if (!screen)
        screen = this->screen();
    m_popup->setGeometry(popupGeometry(editor, size, screen->availableGeometry(),
                                       p ? p->PopupAlignment() : EditEnum::taLeftJustify));
    m_popup->show();
    if (p)
        emit p->OnPopup(this);
}

void CustomDropDownEdit::CloseUp()
{
    if (DroppedDown())
        m_popup->hide();
}

// m_popup is null here only while the editor is being destroyed.
void CustomDropDownEdit::popupHidden()
{
    if (!m_popup)
        return;
    if (auto* p = dropDownProperties())
        emit p->OnCloseUp(this);
}

// Example: screen QRect(0,0,1920,1080), editor QRect(100,1000,200,24), size 300x200: x stays 100,
// below = 1079-1023 = 56 and above = 1000, so the popup opens above at QRect(100,800,300,200).
QRect CustomDropDownEdit::popupGeometry(const QRect& editor, QSize size, const QRect& screen,
                                        EditEnum::Alignment alignment)
{
    // The width is capped at the screen's, so the clamp below always has a non-empty range.
    const int w = std::min(size.width(), screen.width());
    int x = editor.left();
    if (alignment == EditEnum::taRightJustify)
        x = editor.right() + 1 - w;
    else if (alignment == EditEnum::taCenter)
        x = editor.left() + (editor.width() - w) / 2;
    // Keeps the popup horizontally on the screen, whatever the alignment chose.
    x = std::max(screen.left(), std::min(x, screen.right() + 1 - w));
    const int below = screen.bottom() - editor.bottom();
    const int above = editor.top() - screen.top();
    // Below is preferred when the popup fits there or has at least as much room there as above;
    // the height then shrinks to the room, but never below 1.
    if (size.height() <= below || below >= above) {
        const int h = std::max(1, std::min(size.height(), below));
        return QRect(x, editor.bottom() + 1, w, h);
    }
    const int h = std::max(1, std::min(size.height(), above));
    return QRect(x, editor.top() - h, w, h);
}

void CustomDropDownEdit::visibilityChanged()
{
    if (isHidden())
        CloseUp();
    CustomMaskEdit::visibilityChanged();
}

// Losing the focus closes the popup.
void CustomDropDownEdit::focusChanged(bool focused)
{
    if (!focused)
        CloseUp();
    CustomMaskEdit::focusChanged(focused);
}

// Only the default button toggles the popup; clicks on other buttons are ignored here.
void CustomDropDownEdit::buttonClicked(int index)
{
    const EditButton* b = ActiveProperties()->Buttons()->Item(index);
    if (!b || !b->Default())
        return;
    if (DroppedDown())
        CloseUp();
    else
        DropDown();
}

bool CustomDropDownEdit::navigationKey(QKeyEvent* e)
{
    // The open popup's keys, also when they come straight to the text field.
    if (DroppedDown())
        return popupKey(e);
    // Alt+Down or F4 opens a closed popup and consumes the key.
    if ((e->key() == Qt::Key_Down && (e->modifiers() & Qt::AltModifier)) ||
        e->key() == Qt::Key_F4) {
        DropDown();
        return true;
    }
    return false;
}

// Escape, F4 and Alt+Up or Alt+Down close the popup; Tab closes it and returns false; every other
// key goes to the subclass's popupContentKey.
bool CustomDropDownEdit::popupKey(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Escape:
    case Qt::Key_F4:
        CloseUp();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (e->modifiers() & Qt::AltModifier) {
            CloseUp();
            return true;
        }
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Leaving the editor closes the popup; the key still moves the focus.
        CloseUp();
        return false;
    default:
        break;
    }
    return popupContentKey(e);
}

// ---- combo box ----------------------------------------------------------------

CustomComboBox::CustomComboBox(QWidget* parent, bool inPlace, EditPropertiesClass propertiesClass)
    : CustomDropDownEdit(parent, inPlace, propertiesClass)
{
    // Takes the item index from the value and items the properties already hold.
    CustomComboBox::applySettings();
    // Typing into an open list's text field highlights the item it starts.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
        if (DroppedDown())
            highlightTypedText();
    });
}

CustomComboBoxProperties* CustomComboBox::comboProperties() const
{
    return qobject_cast<CustomComboBoxProperties*>(ActiveProperties());
}

// An index outside the item list becomes -1, meaning no item and a null value.
void CustomComboBox::SetItemIndex(int index)
{
    const auto* p = comboProperties();
    const int count = p ? p->ItemCount() : 0;
    if (index < 0 || index >= count)
        index = -1;
    if (index == m_itemIndex)
        return;
    const QVariant value = index >= 0 ? QVariant(p->Items().at(index)) : QVariant();
    // Comparing nullness as well keeps "no item" apart from an item whose text equals the current
    // value.
    const bool sameValue = value == EditValue() && value.isNull() == EditValue().isNull();
    m_itemIndex = index;
    // The flag stops editValueSet from re-deriving the index: with items "A","B","A", picking row
    // 2 would otherwise be looked up again as row 0.
    m_settingIndex = true;
    changeEditValue(value);
    m_settingIndex = false;
    if (sameValue) {
        // Another item of the same text: still a change of the choice.
        emit ActiveProperties()->OnEditValueChanged(this);
        emit OnEditValueChanged();
    }
}

// Returns false and changes nothing when requestModify refuses; the list then stays open.
bool CustomComboBox::pickItem(int index)
{
    if (!requestModify())
        return false;
    // The list closes before the value changes: a change handler may show a
    // dialog, which must not open under the list, and a second pick must not
    // begin while the first one's handler runs.
    CloseUp();
    SetItemIndex(index);
    return true;
}

void CustomComboBox::createPopupContent(QFrame* popup)
{
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(1, 1, 1, 1);
    m_list = new QListWidget(popup);
    m_list->setObjectName(QStringLiteral("list"));
    // The list never takes the focus, so keys stay with the text field and reach the list through
    // popupContentKey.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setUniformItemSizes(true);
    // The highlight follows the mouse, and looks the same while the popup's
    // window is not the active one.
    m_list->setMouseTracking(true);
    QPalette pal = m_list->palette();
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        pal.setColor(QPalette::Inactive, role, pal.color(QPalette::Active, role));
    m_list->setPalette(pal);
    layout->addWidget(m_list);
    // Hovering moves the current row, which works only because mouse tracking is on.
    connect(m_list, &QListWidget::itemEntered, m_list,
            [this](QListWidgetItem* item) { m_list->setCurrentItem(item); });
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { pickItem(m_list->row(item)); });
}

// A page is one row less than the visible rows, at least 1: DropDownRows 8 with 20 items gives 7,
// with 3 items 2, with 1 item 1.
bool CustomComboBox::popupContentKey(QKeyEvent* e)
{
    const int count = m_list->count();
    const int current = m_list->currentRow();
    const auto* p = comboProperties();
    const int page = std::max(1, std::min(p ? p->DropDownRows() : 8, count) - 1);
    int row = current;
    switch (e->key()) {
    case Qt::Key_Up:
        row = std::max(0, current - 1);
        break;
    case Qt::Key_Down:
        row = current + 1;
        break;
    case Qt::Key_PageUp:
        row = std::max(0, current - page);
        break;
    case Qt::Key_PageDown:
        // With no current row (-1) PageDown counts from row 0.
        row = std::max(0, current) + page;
        break;
    case Qt::Key_Home:
        row = 0;
        break;
    case Qt::Key_End:
        row = count - 1;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // No current row, or a refused pick, just closes the list.
        if (current < 0 || !pickItem(current))
            CloseUp();
        return true;
    default:
        // In a fixed list typing looks for an item; elsewhere it edits the text.
        if (textFixed() && !e->text().isEmpty() && e->text().at(0).isPrint() &&
            !(e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
            typeAhead(e->text());
            return true;
        }
        return false;
    }
    // Moves are clamped to the last row; Up from no current row gives row 0.
    if (count > 0) {
        m_list->setCurrentRow(std::min(row, count - 1));
        m_list->scrollToItem(m_list->currentItem());
    }
    return true;
}

// Example with Apple, Avocado, Banana and Apple current: "a" goes to Avocado, and a quick second
// "a" wraps past Banana back to Apple.
void CustomComboBox::typeAhead(const QString& text)
{
    // Keys typed in quick succession make one prefix; the same letter again
    // steps on to the next item that starts with it.
    if (!m_lastTyped.isValid() || m_lastTyped.elapsed() > QApplication::keyboardInputInterval())
        m_typed.clear();
    m_lastTyped.start();
    const bool sameLetter = m_typed.size() == 1 && m_typed.compare(text, Qt::CaseInsensitive) == 0;
    if (!sameLetter)
        m_typed += text;
    const int count = m_list->count();
    // The typed prefix is kept even when the list is empty.
    if (count == 0)
        return;
    const int current = std::max(-1, m_list->currentRow());
    // A longer prefix may still fit the current item; one letter moves on.
    const int start = m_typed.size() == 1 ? current + 1 : std::max(0, current);
    for (int i = 0; i < count; ++i) {
        const int row = (start + i) % count;
        if (m_list->item(row)->text().startsWith(m_typed, Qt::CaseInsensitive)) {
            m_list->setCurrentRow(row);
            m_list->scrollToItem(m_list->currentItem());
            return;
        }
    }
}

// The first item starting with the whole text, ignoring case, is highlighted; an empty text leaves
// the highlight where it is.
void CustomComboBox::highlightTypedText()
{
    const QString typed = lineEdit()->text();
    for (int row = 0; row < m_list->count(); ++row)
        if (!typed.isEmpty() && m_list->item(row)->text().startsWith(typed, Qt::CaseInsensitive)) {
            m_list->setCurrentRow(row);
            m_list->scrollToItem(m_list->currentItem());
            return;
        }
}

// Refilled on every open, so changes made by OnInitPopup handlers show up.
QSize CustomComboBox::preparePopup()
{
    const auto* p = comboProperties();
    m_typed.clear();
    m_list->clear();
    m_list->addItems(p->Items());
    m_list->setCurrentRow(m_itemIndex);
    // Without an item height, a row is the font height plus 2.
    const int rowHeight =
        p->ItemHeight() > 0 ? p->ItemHeight() : m_list->fontMetrics().height() + 2;
    for (int i = 0; i < m_list->count(); ++i)
        m_list->item(i)->setSizeHint(QSize(0, rowHeight));
    // DropDownRows rows at most; a longer list scrolls.
    const int rows = std::max(1, std::min(p->DropDownRows(), p->ItemCount()));
    int w = p->DropDownWidth();
    // With no fixed width and no auto width w stays 0 or less, and DropDown widens it to the
    // editor's width.
    if (w <= 0 && p->DropDownAutoWidth())
        w = m_list->sizeHintForColumn(0) + 24;
    // The list's frame plus the popup's frame and the layout's margin of 1, on each side.
    const int chrome = 2 * m_list->frameWidth() + 2 * (popupWindow()->frameWidth() + 1);
    return QSize(w, rows * rowHeight + chrome);
}

// A change of properties re-derives the item index from the value.
void CustomComboBox::applySettings()
{
    CustomDropDownEdit::applySettings();
    const auto* p = comboProperties();
    if (!p)
        return;
    syncItemIndex();
}

bool CustomComboBox::textFixed() const
{
    const auto* p = comboProperties();
    return p && p->DropDownListStyle() == EditEnum::lsFixedList;
}

void CustomComboBox::editValueSet()
{
    if (!m_settingIndex)
        syncItemIndex();
    CustomDropDownEdit::editValueSet();
}

// The current index is kept while it still points at an item with the value's text, so a chosen
// duplicate survives; otherwise it becomes the first matching item, or -1 for a null value or an
// unknown text.
void CustomComboBox::syncItemIndex()
{
    const auto* p = comboProperties();
    if (!p)
        return;
    const QStringList items = p->Items();
    const QString value = EditValue().toString();
    if (m_itemIndex >= 0 && m_itemIndex < items.size() && items.at(m_itemIndex) == value &&
        !EditValue().isNull())
        return;
    m_itemIndex = EditValue().isNull() ? -1 : int(items.indexOf(value));
}

// Outside the edit-list style only an item's text is accepted, stored in the item's own spelling,
// so with CaseInsensitive "apple" becomes "Apple".
bool CustomComboBox::textToValue(const QString& text, QVariant& value)
{
    const auto* p = comboProperties();
    if (p && p->DropDownListStyle() != EditEnum::lsEditList) {
        const auto cs = p->CaseInsensitive() ? Qt::CaseInsensitive : Qt::CaseSensitive;
        const QStringList items = p->Items();
        for (int i = 0; i < items.size(); ++i)
            if (QString::compare(items.at(i), text, cs) == 0) {
                value = items.at(i);
                return true;
            }
        // Empty text is accepted only when the value is already null; otherwise the text is
        // rejected.
        return text.isEmpty() && EditValue().isNull();
    }
    value = text;
    return true;
}

bool CustomComboBox::navigationKey(QKeyEvent* e)
{
    if (CustomDropDownEdit::navigationKey(e))
        return true;
    if (DroppedDown())
        return false;
    // A closed list: Up and Down choose the neighbouring item at once.
    const auto* p = comboProperties();
    const int count = p ? p->ItemCount() : 0;
    // Alt combinations and an empty item list are left to other handling.
    if (e->modifiers() & Qt::AltModifier || count == 0)
        return false;
    int target = m_itemIndex;
    switch (e->key()) {
    case Qt::Key_Down:
        // From no item (-1), Down goes to row 0 and Up, through max(0, -2), also to row 0.
        target = std::min(count - 1, m_itemIndex + 1);
        break;
    case Qt::Key_Up:
        target = std::max(0, m_itemIndex - 1);
        break;
    default:
        return false;
    }
    // The key is consumed even at the ends of the list, where nothing changes.
    if (target != m_itemIndex)
        pickItem(target);
    return true;
}

// ---- date edit ----------------------------------------------------------------

CustomDateEdit::CustomDateEdit(QWidget* parent, bool inPlace, EditPropertiesClass propertiesClass)
    : CustomDropDownEdit(parent, inPlace, propertiesClass)
{
    CustomDateEdit::applySettings();
}

CustomDateEditProperties* CustomDateEdit::dateProperties() const
{
    return qobject_cast<CustomDateEditProperties*>(ActiveProperties());
}

void CustomDateEdit::SetDate(const QDate& date)
{
    // A date alone carries a time of midnight; an invalid date clears the value.
    SetDateTime(date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime());
}

void CustomDateEdit::SetDateTime(const QDateTime& value)
{
    changeEditValue(normalised(value));
}

// With SaveTime off, the time of day is dropped and midnight kept; an invalid date-time becomes a
// null value.
QVariant CustomDateEdit::normalised(const QDateTime& dt) const
{
    if (!dt.isValid())
        return QVariant();
    const auto* p = dateProperties();
    if (p && !p->SaveTime())
        return QDateTime(dt.date(), QTime(0, 0));
    return dt;
}

// An invalid bound means no bound on that side; without date properties every date is in range.
bool CustomDateEdit::inRange(const QDate& d) const
{
    const auto* p = dateProperties();
    return !p || ((!p->MinDate().isValid() || d >= p->MinDate()) &&
                  (!p->MaxDate().isValid() || d <= p->MaxDate()));
}

// An invalid date clears the value; a date out of range is refused and the popup stays open.
bool CustomDateEdit::pickDate(const QDate& date)
{
    if (!requestModify())
        return false;
    if (date.isValid() && !inRange(date))
        return false;
    QDateTime dt;
    if (date.isValid()) {
        const QDateTime old = EditValue().toDateTime();
        // A picked day keeps the time of day of the old value, or midnight when there was none.
        dt = QDateTime(date, old.isValid() ? old.time() : QTime(0, 0));
    }
    // Closed before the value changes, as the combo box's list.
    CloseUp();
    SetDateTime(dt);
    return true;
}

void CustomDateEdit::createPopupContent(QFrame* popup)
{
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(2);
    m_calendar = new QCalendarWidget(popup);
    m_calendar->setObjectName(QStringLiteral("calendar"));
    // The keys come through the editor (popupContentKey), never the focus.
    m_calendar->setFocusPolicy(Qt::NoFocus);
    // The calendar's own child widgets get the same policy, so none of them takes the focus from
    // the text field.
    for (QWidget* w : m_calendar->findChildren<QWidget*>())
        w->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_calendar);
    // Both a click and an activation of a day pick it.
    connect(m_calendar, &QCalendarWidget::clicked, this, [this](QDate d) { pickDate(d); });
    connect(m_calendar, &QCalendarWidget::activated, this, [this](QDate d) { pickDate(d); });
    m_popupButtons = new QWidget(popup);
    m_popupButtons->setObjectName(QStringLiteral("dateButtons"));
    auto* row = new QHBoxLayout(m_popupButtons);
    row->setContentsMargins(2, 0, 2, 2);
    auto add = [&](const QString& text, const char* name, auto fn) {
        auto* b = new QPushButton(text, m_popupButtons);
        b->setObjectName(QString::fromLatin1(name));
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, fn);
        row->addWidget(b);
    };
    add(tr("Today"), "btnToday", [this] { pickDate(QDate::currentDate()); });
    // Now sets the current date and time; normalised still drops the time when SaveTime is off.
    add(tr("Now"), "btnNow", [this] {
        if (!requestModify())
            return;
        CloseUp();
        SetDateTime(QDateTime::currentDateTime());
    });
    add(tr("Clear"), "btnClear", [this] { pickDate(QDate()); });
    layout->addWidget(m_popupButtons);
}

QSize CustomDateEdit::preparePopup()
{
    const auto* p = dateProperties();
    // Without bounds the calendar spans 100-01-01 to 9999-12-31.
    m_calendar->setMinimumDate(p->MinDate().isValid() ? p->MinDate() : QDate(100, 1, 1));
    m_calendar->setMaximumDate(p->MaxDate().isValid() ? p->MaxDate() : QDate(9999, 12, 31));
    m_calendar->setVerticalHeaderFormat(p->WeekNumbers() ? QCalendarWidget::ISOWeekNumbers
                                                         : QCalendarWidget::NoVerticalHeader);
    // The calendar opens on the value's date, or on today for no value.
    const QDate current = Date().isValid() ? Date() : QDate::currentDate();
    m_calendar->setSelectedDate(current);
    const auto buttons = p->DateButtons();
    m_popupButtons->findChild<QPushButton*>(QStringLiteral("btnToday"))
        ->setVisible(buttons.testFlag(EditEnum::btnToday));
    m_popupButtons->findChild<QPushButton*>(QStringLiteral("btnNow"))
        ->setVisible(buttons.testFlag(EditEnum::btnNow));
    m_popupButtons->findChild<QPushButton*>(QStringLiteral("btnClear"))
        ->setVisible(buttons.testFlag(EditEnum::btnClear));
    // The button row is hidden when no button flag is set.
    m_popupButtons->setVisible(buttons != EditEnum::DateButtons());
    return popupWindow()->sizeHint();
}

bool CustomDateEdit::popupContentKey(QKeyEvent* e)
{
    QDate d = m_calendar->selectedDate();
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_Left:
        d = d.addDays(-1);
        break;
    case Qt::Key_Right:
        d = d.addDays(1);
        break;
    case Qt::Key_Up:
        d = d.addDays(-7);
        break;
    case Qt::Key_Down:
        d = d.addDays(7);
        break;
    case Qt::Key_PageUp:
        // Ctrl with PageUp or PageDown moves a year instead of a month; QDate clamps the day, so
        // Jan 31 plus a month gives the last day of February.
        d = ctrl ? d.addYears(-1) : d.addMonths(-1);
        break;
    case Qt::Key_PageDown:
        d = ctrl ? d.addYears(1) : d.addMonths(1);
        break;
    case Qt::Key_Home:
        d = QDate(d.year(), d.month(), 1);
        break;
    case Qt::Key_End:
        d = QDate(d.year(), d.month(), d.daysInMonth());
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A refused pick, out of range or not allowed to modify, still closes the calendar.
        if (!pickDate(d))
            CloseUp();
        return true;
    default:
        return false;
    }
    // Moves are held inside the calendar's bounds, and the page follows the selected month.
    d = std::clamp(d, m_calendar->minimumDate(), m_calendar->maximumDate());
    m_calendar->setSelectedDate(d);
    m_calendar->setCurrentPage(d.year(), d.month());
    return true;
}

QString CustomDateEdit::displayText() const
{
    // A text handed over as the value (a field's own display text) shows as
    // it is; a date shows in the display format.
    if (EditValue().typeId() == QMetaType::QString)
        return EditValue().toString();
    const QDateTime dt = EditValue().toDateTime();
    if (!dt.isValid())
        return QString();
    return dateProperties()->displayText(dt);
}

// Empty text is always accepted and gives a null value.
bool CustomDateEdit::textToValue(const QString& text, QVariant& value)
{
    const auto* p = dateProperties();
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        value = QVariant();
        return true;
    }
    const QDateTime dt = parseDateTime(t);
    // Text that does not parse, or a date out of range, is handled by DateOnError: refused,
    // cleared or set to today.
    if (!dt.isValid() || !inRange(dt.date())) {
        switch (p->DateOnError()) {
        case EditEnum::deNoChange:
            return false;
        case EditEnum::deNull:
            value = QVariant();
            return true;
        case EditEnum::deToday:
            value = normalised(QDateTime(QDate::currentDate(), QTime(0, 0)));
            return true;
        }
        return false;
    }
    value = normalised(dt);
    return true;
}

void CustomDateEdit::applySettings()
{
    CustomDropDownEdit::applySettings();
    if (dateProperties())
        showValueText();
}

} // namespace tk
