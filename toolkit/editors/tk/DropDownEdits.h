#pragma once

#include "tk/CustomEdit.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFrame>

class QCalendarWidget;
class QListWidget;

namespace tk {

class CustomDropDownEdit;

// The popup window of a drop-down editor. While it is open Qt hands it every
// key; it gives them to its editor, which moves the popup's highlight or
// passes them on to the text field, so the text field keeps the focus and
// the popup never takes it. Closing it by any means runs the editor's
// close-up notification.
class DropDownPopup : public QFrame
{
    Q_OBJECT
public:
    explicit DropDownPopup(CustomDropDownEdit* owner);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    CustomDropDownEdit* m_owner; // not owned: the parent
};

// A text field with buttons and a popup that the default button (or Alt+Down,
// F4) opens and Escape, F4, Alt+Up or Alt+Down close. The popup is a child
// window owned by the editor; it shows in the editor's font, below the editor
// or above it when there is more room there, inside the screen the editor is
// on.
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

    // Where a popup of `size` goes for an editor at `editor` (global
    // coordinates) on a screen whose free area is `screen`: below the editor,
    // above it when the room below is too small and the room above larger,
    // shortened to the room it has, and moved left to stay on the screen.
    static QRect popupGeometry(const QRect& editor, QSize size, const QRect& screen,
                               EditEnum::Alignment alignment);

protected:
    // Fills the popup on its first opening.
    virtual void createPopupContent(QFrame* popup) = 0;
    // Prepares the content before each opening; returns the size wanted.
    virtual QSize preparePopup() = 0;
    // A key for the open popup's content (moving, choosing, type-ahead);
    // true when it was used. Keys not used go to the text field.
    virtual bool popupContentKey(QKeyEvent* e) = 0;
    void visibilityChanged() override;
    void buttonClicked(int index) override;
    bool navigationKey(QKeyEvent* e) override;
    void focusChanged(bool focused) override;

private:
    friend class DropDownPopup;
    // A key while the popup is open, from the popup or the text field; true
    // when the popup used it.
    bool popupKey(QKeyEvent* e);
    void popupHidden();

    DropDownPopup* m_popup = nullptr; // owned (child window)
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
    bool popupContentKey(QKeyEvent* e) override;
    void applySettings() override;
    void editValueSet() override;
    bool textToValue(const QString& text, QVariant& value) override;
    bool navigationKey(QKeyEvent* e) override;
    bool textFixed() const override;

private:
    void syncItemIndex();
    // Highlights the next item that starts with what was typed lately.
    void typeAhead(const QString& text);
    void highlightTypedText();

    int m_itemIndex = -1;
    bool m_settingIndex = false;
    QListWidget* m_list = nullptr; // owned by the popup
    QString m_typed;
    QElapsedTimer m_lastTyped;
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
    // Arrows move the day, PageUp/PageDown the month (with Ctrl the year),
    // Home/End to the month's first and last day, Enter picks.
    bool popupContentKey(QKeyEvent* e) override;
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
