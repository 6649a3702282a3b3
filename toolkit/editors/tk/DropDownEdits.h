#pragma once

#include "tk/CustomEdit.h"

#include <QDate>
#include <QDateTime>
#include <QFrame>

class QCalendarWidget;
class QListWidget;

namespace tk {

// A text field with buttons and a popup that the default button (or Alt+Down,
// F4) opens. The popup is a child window owned by the editor.
class CustomDropDownEdit : public CustomMaskEdit
{
    Q_OBJECT
public:
    CustomDropDownEdit(QWidget* parent, bool inPlace, EditPropertiesClass propertiesClass);
    ~CustomDropDownEdit() override;

    CustomDropDownEditProperties* dropDownProperties() const;
    bool DroppedDown() const;
    void DropDown();
    void CloseUp();
    // Null until first dropped down.
    QFrame* popupWindow() const { return m_popup; }

protected:
    // Fills the popup on its first opening.
    virtual void createPopupContent(QFrame* popup) = 0;
    // Prepares the content before each opening; returns the size wanted.
    virtual QSize preparePopup() = 0;
    void visibilityChanged() override;
    void buttonClicked(int index) override;
    bool navigationKey(QKeyEvent* e) override;

private:
    QFrame* m_popup = nullptr; // owned (child window)
};

// A combo box: a text field and a drop-down list of items; each item has a
// text and an attached value. The value is the text; ItemIndex is the
// position of the chosen item (-1: none).
class CustomComboBox : public CustomDropDownEdit
{
    Q_OBJECT
public:
    explicit CustomComboBox(
        QWidget* parent = nullptr, bool inPlace = false,
        EditPropertiesClass propertiesClass = EditPropertiesClass::of<CustomComboBoxProperties>());

    CustomComboBoxProperties* comboProperties() const;

    int ItemIndex() const { return m_itemIndex; }
    // Code's choice of an item: a position out of range chooses none. A
    // change raises OnEditValueChanged once (also between two items of the
    // same text); choosing the current item raises nothing.
    void SetItemIndex(int index);

    // A pick from the list by input: asks the modify permission.
    bool pickItem(int index);

    QListWidget* listBox() const { return m_list; }

protected:
    void createPopupContent(QFrame* popup) override;
    QSize preparePopup() override;
    void applySettings() override;
    void editValueSet() override;
    bool textToValue(const QString& text, QVariant& value) override;
    bool navigationKey(QKeyEvent* e) override;

private:
    void syncItemIndex();

    int m_itemIndex = -1;
    bool m_settingIndex = false;
    QListWidget* m_list = nullptr; // owned by the popup
};

// A date editor with a calendar popup. The value is a QDateTime (null: no
// date); without SaveTime its time of day is always midnight.
class CustomDateEdit : public CustomDropDownEdit
{
    Q_OBJECT
public:
    explicit CustomDateEdit(
        QWidget* parent = nullptr, bool inPlace = false,
        EditPropertiesClass propertiesClass = EditPropertiesClass::of<CustomDateEditProperties>());

    CustomDateEditProperties* dateProperties() const;
    QDate Date() const { return EditValue().toDateTime().date(); }
    void SetDate(const QDate& date);
    void SetDateTime(const QDateTime& value);

    // A pick from the calendar by input: asks the modify permission.
    bool pickDate(const QDate& date);

    QCalendarWidget* calendar() const { return m_calendar; }

protected:
    void createPopupContent(QFrame* popup) override;
    QSize preparePopup() override;
    QString displayText() const override;
    bool textToValue(const QString& text, QVariant& value) override;
    void applySettings() override;

private:
    QVariant normalised(const QDateTime& dt) const;
    bool inRange(const QDate& d) const;

    QCalendarWidget* m_calendar = nullptr; // owned by the popup
    QWidget* m_popupButtons = nullptr;     // owned by the popup
};

} // namespace tk
