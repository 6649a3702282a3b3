#include "tk/DropDownEdits.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace tk {

CustomDropDownEdit::CustomDropDownEdit(QWidget* parent, bool inPlace,
                                       EditPropertiesClass propertiesClass)
    : CustomMaskEdit(parent, inPlace, propertiesClass)
{}

CustomDropDownEdit::~CustomDropDownEdit() = default;

CustomDropDownEditProperties* CustomDropDownEdit::dropDownProperties() const
{
    return qobject_cast<CustomDropDownEditProperties*>(ActiveProperties());
}

bool CustomDropDownEdit::DroppedDown() const
{
    return m_popup && m_popup->isVisible();
}

void CustomDropDownEdit::DropDown()
{
    if (DroppedDown())
        return;
    if (!m_popup) {
        m_popup = new QFrame(this, Qt::Popup);
        m_popup->setObjectName(QStringLiteral("popup"));
        m_popup->setFrameShape(QFrame::Box);
        createPopupContent(m_popup);
    }
    if (auto* p = dropDownProperties())
        emit p->OnInitPopup(this);
    QSize size = preparePopup();
    size.setWidth(std::max(size.width(), width()));
    const auto* p = dropDownProperties();
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (p && p->PopupAlignment() == EditEnum::taRightJustify)
        at.rx() += width() - size.width();
    else if (p && p->PopupAlignment() == EditEnum::taCenter)
        at.rx() += (width() - size.width()) / 2;
    m_popup->setGeometry(QRect(at, size));
    m_popup->show();
    if (auto* p = dropDownProperties())
        emit p->OnPopup(this);
}

void CustomDropDownEdit::CloseUp()
{
    if (!DroppedDown())
        return;
    m_popup->hide();
    if (auto* p = dropDownProperties())
        emit p->OnCloseUp(this);
}

void CustomDropDownEdit::visibilityChanged()
{
    if (isHidden())
        CloseUp();
    CustomMaskEdit::visibilityChanged();
}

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
    if ((e->key() == Qt::Key_Down && (e->modifiers() & Qt::AltModifier)) ||
        e->key() == Qt::Key_F4) {
        DropDown();
        return true;
    }
    return false;
}

// ---- combo box ----------------------------------------------------------------

CustomComboBox::CustomComboBox(QWidget* parent, bool inPlace, EditPropertiesClass propertiesClass)
    : CustomDropDownEdit(parent, inPlace, propertiesClass)
{
    CustomComboBox::applySettings();
}

CustomComboBoxProperties* CustomComboBox::comboProperties() const
{
    return qobject_cast<CustomComboBoxProperties*>(ActiveProperties());
}

void CustomComboBox::SetItemIndex(int index)
{
    const auto* p = comboProperties();
    const int count = p ? p->ItemCount() : 0;
    if (index < 0 || index >= count)
        index = -1;
    if (index == m_itemIndex)
        return;
    const QVariant value = index >= 0 ? QVariant(p->Items().at(index)) : QVariant();
    const bool sameValue = value == EditValue() && value.isNull() == EditValue().isNull();
    m_itemIndex = index;
    m_settingIndex = true;
    changeEditValue(value);
    m_settingIndex = false;
    if (sameValue) {
        // Another item of the same text: still a change of the choice.
        emit ActiveProperties()->OnEditValueChanged(this);
        emit OnEditValueChanged();
    }
}

bool CustomComboBox::pickItem(int index)
{
    if (!requestModify())
        return false;
    SetItemIndex(index);
    CloseUp();
    return true;
}

void CustomComboBox::createPopupContent(QFrame* popup)
{
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(1, 1, 1, 1);
    m_list = new QListWidget(popup);
    m_list->setObjectName(QStringLiteral("list"));
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setUniformItemSizes(true);
    layout->addWidget(m_list);
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { pickItem(m_list->row(item)); });
}

QSize CustomComboBox::preparePopup()
{
    const auto* p = comboProperties();
    m_list->clear();
    m_list->addItems(p->Items());
    m_list->setCurrentRow(m_itemIndex);
    const int rowHeight =
        p->ItemHeight() > 0 ? p->ItemHeight() : m_list->fontMetrics().height() + 2;
    for (int i = 0; i < m_list->count(); ++i)
        m_list->item(i)->setSizeHint(QSize(0, rowHeight));
    // DropDownRows rows at most; a longer list scrolls.
    const int rows = std::max(1, std::min(p->DropDownRows(), p->ItemCount()));
    int w = p->DropDownWidth();
    if (w <= 0 && p->DropDownAutoWidth())
        w = m_list->sizeHintForColumn(0) + 24;
    const int chrome = 2 * m_list->frameWidth() + 2 * (popupWindow()->frameWidth() + 1);
    return QSize(w, rows * rowHeight + chrome);
}

void CustomComboBox::applySettings()
{
    CustomDropDownEdit::applySettings();
    const auto* p = comboProperties();
    if (!p)
        return;
    if (p->DropDownListStyle() == EditEnum::lsFixedList)
        lineEdit()->setReadOnly(true);
    syncItemIndex();
}

void CustomComboBox::editValueSet()
{
    if (!m_settingIndex)
        syncItemIndex();
    CustomDropDownEdit::editValueSet();
}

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
        return text.isEmpty() && EditValue().isNull();
    }
    value = text;
    return true;
}

bool CustomComboBox::navigationKey(QKeyEvent* e)
{
    if (CustomDropDownEdit::navigationKey(e))
        return true;
    const auto* p = comboProperties();
    const int count = p ? p->ItemCount() : 0;
    if (e->modifiers() & Qt::AltModifier || count == 0)
        return false;
    int target = m_itemIndex;
    switch (e->key()) {
    case Qt::Key_Down:
        target = std::min(count - 1, m_itemIndex + 1);
        break;
    case Qt::Key_Up:
        target = std::max(0, m_itemIndex - 1);
        break;
    default:
        return false;
    }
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
    SetDateTime(date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime());
}

void CustomDateEdit::SetDateTime(const QDateTime& value)
{
    changeEditValue(normalised(value));
}

QVariant CustomDateEdit::normalised(const QDateTime& dt) const
{
    if (!dt.isValid())
        return QVariant();
    const auto* p = dateProperties();
    if (p && !p->SaveTime())
        return QDateTime(dt.date(), QTime(0, 0));
    return dt;
}

bool CustomDateEdit::inRange(const QDate& d) const
{
    const auto* p = dateProperties();
    return !p || ((!p->MinDate().isValid() || d >= p->MinDate()) &&
                  (!p->MaxDate().isValid() || d <= p->MaxDate()));
}

bool CustomDateEdit::pickDate(const QDate& date)
{
    if (!requestModify())
        return false;
    if (date.isValid() && !inRange(date))
        return false;
    QDateTime dt;
    if (date.isValid()) {
        const QDateTime old = EditValue().toDateTime();
        dt = QDateTime(date, old.isValid() ? old.time() : QTime(0, 0));
    }
    SetDateTime(dt);
    CloseUp();
    return true;
}

void CustomDateEdit::createPopupContent(QFrame* popup)
{
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(2);
    m_calendar = new QCalendarWidget(popup);
    m_calendar->setObjectName(QStringLiteral("calendar"));
    layout->addWidget(m_calendar);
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
    add(tr("Now"), "btnNow", [this] {
        if (!requestModify())
            return;
        SetDateTime(QDateTime::currentDateTime());
        CloseUp();
    });
    add(tr("Clear"), "btnClear", [this] { pickDate(QDate()); });
    layout->addWidget(m_popupButtons);
}

QSize CustomDateEdit::preparePopup()
{
    const auto* p = dateProperties();
    m_calendar->setMinimumDate(p->MinDate().isValid() ? p->MinDate() : QDate(100, 1, 1));
    m_calendar->setMaximumDate(p->MaxDate().isValid() ? p->MaxDate() : QDate(9999, 12, 31));
    m_calendar->setVerticalHeaderFormat(p->WeekNumbers() ? QCalendarWidget::ISOWeekNumbers
                                                         : QCalendarWidget::NoVerticalHeader);
    const QDate current = Date().isValid() ? Date() : QDate::currentDate();
    m_calendar->setSelectedDate(current);
    const auto buttons = p->DateButtons();
    m_popupButtons->findChild<QPushButton*>(QStringLiteral("btnToday"))
        ->setVisible(buttons.testFlag(EditEnum::btnToday));
    m_popupButtons->findChild<QPushButton*>(QStringLiteral("btnNow"))
        ->setVisible(buttons.testFlag(EditEnum::btnNow));
    m_popupButtons->findChild<QPushButton*>(QStringLiteral("btnClear"))
        ->setVisible(buttons.testFlag(EditEnum::btnClear));
    m_popupButtons->setVisible(buttons != EditEnum::DateButtons());
    return popupWindow()->sizeHint();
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
    return dt.toString(dateProperties()->displayFormat());
}

bool CustomDateEdit::textToValue(const QString& text, QVariant& value)
{
    const auto* p = dateProperties();
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        value = QVariant();
        return true;
    }
    QDateTime dt = QDateTime::fromString(t, p->displayFormat());
    if (!dt.isValid())
        dt = QDateTime(QDate::fromString(t, QStringLiteral("dd.MM.yyyy")), QTime(0, 0));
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
