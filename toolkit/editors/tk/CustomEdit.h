#pragma once

#include "tk/EditProperties.h"
#include "tk/EditStyles.h"
#include "tk/EditViewData.h"

#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QToolButton>
#include <QVariant>
#include <QWidget>

#include <functional>

class QCompleter;
class QHBoxLayout;
class QMouseEvent;
class QRegularExpressionValidator;

namespace tk {

// A control whose mouse-up handler (OnMouseUp) code can assign and call, as
// an in-place editor calls its parent's.
class MouseUpControl
{
public:
    using MouseUpHandler = std::function<void(QObject* sender, Qt::MouseButton button,
                                              Qt::KeyboardModifiers shift, const QPoint& pos)>;
    virtual ~MouseUpControl() = default;
    const MouseUpHandler& OnMouseUp() const { return m_onMouseUp; }
    void SetOnMouseUp(MouseUpHandler handler) { m_onMouseUp = std::move(handler); }

private:
    MouseUpHandler m_onMouseUp;
};

// The base of every editor: a widget that owns its inner Qt control, its
// properties object, its style and its view data (all children).
//
// Every input path of a derived editor (typing, pasting, dropping, picking
// from a list, toggling) asks canModify() before it changes the value; cut
// and copy go through cutToClipboard() / copyToClipboard(); a change of the
// editor's visibility runs visibilityChanged(); a mouse button released over
// the editor runs mouseUp(); a change of the active properties runs
// propertiesChanged(). These are the hooks a library editor overrides.
//
// Values set by code (SetEditValue, SetItemIndex, SetChecked) are not input
// and are not asked about. GUI thread only.
class CustomEdit : public QWidget, public MouseUpControl
{
    Q_OBJECT
public:
    ~CustomEdit() override;

    // The editor's own properties object (owned; the editor keeps it for its
    // whole life).
    CustomEditProperties* properties() const { return m_properties; }
    // The repository item's properties when one is set, else the own ones.
    CustomEditProperties* ActiveProperties() const;
    // Not owned; cleared when the item is destroyed.
    EditRepositoryItem* RepositoryItem() const { return m_repositoryItem; }
    void SetRepositoryItem(EditRepositoryItem* item);

    CustomEditStyle* editStyle() const { return m_style; }
    CustomEditViewData* viewData() const { return m_viewData; }
    // Class query: the properties class the editor creates.
    EditPropertiesClass propertiesClass() const { return m_propertiesClass; }

    // Created by a grid to edit a cell.
    bool IsInplace() const { return m_inPlace; }

    QVariant EditValue() const { return m_editValue; }
    void SetEditValue(const QVariant& value);
    virtual QString Text() const;
    void SetText(const QString& text) { SetEditValue(text); }

    // The modify permission, asked before every change of the value by input.
    // The plain answer honours the active properties' ReadOnly setting.
    virtual bool canModify() const;
    virtual void cutToClipboard();
    virtual void copyToClipboard();
    virtual void pasteFromClipboard();
    virtual void selectAll() {}

    void setVisible(bool visible) override;

    // Asks canModify(); a refusal beeps when the properties say so.
    bool requestModify();

    // Applies the style's current colours and text style to `target`, which
    // paints with them. Called right before the inner control paints.
    virtual void applyLook(QWidget* target) const;

signals:
    // The properties' events, also emitted here so that a form connects them
    // on the editor; each fires once per change.
    void OnChange();
    void OnEditValueChanged();
    void OnButtonClick(int buttonIndex);

protected:
    CustomEdit(QWidget* parent, bool inPlace, EditPropertiesClass propertiesClass);

    // The visibility-changed notification: runs after Qt changed the explicit
    // visibility. The plain handling closes popups of a hidden editor.
    virtual void visibilityChanged();
    // A mouse button released over the editor (coordinates in the editor).
    // The plain handling lets the inner control handle the release, then
    // calls the editor's own OnMouseUp handler.
    virtual void mouseUp(QMouseEvent* event);
    // The properties-changed notification: applies the settings, lays out
    // the buttons and repaints.
    virtual void propertiesChanged();

    // Gives the settings of the active properties to the inner control.
    virtual void applySettings() {}
    // The inner control's own handling of a released mouse button.
    virtual void innerMouseUp(QMouseEvent* event) { (void)event; }
    // The stored value changed (by code, by a pick, or a posted text).
    virtual void editValueSet() {}
    virtual void buttonClicked(int index) { (void)index; }

    // Stores a new value and raises OnEditValueChanged when it differs.
    void changeEditValue(const QVariant& value);
    void emitChange();

    // The editor's layout: the inner control, then the buttons.
    QHBoxLayout* editLayout() const { return m_layout; }
    void setInnerControl(QWidget* inner);
    QWidget* innerControl() const { return m_inner; }
    void layoutButtons();
    QList<QToolButton*> buttonWidgets() const { return m_buttonWidgets; }

    friend class InnerLineEdit;
    friend class InnerCheckBox;

private:
    void attachProperties(CustomEditProperties* p);

    EditPropertiesClass m_propertiesClass;
    CustomEditProperties* m_properties;            // owned (child)
    CustomEditStyle* m_style = nullptr;            // owned (child)
    CustomEditViewData* m_viewData = nullptr;      // owned (child)
    QPointer<EditRepositoryItem> m_repositoryItem; // not owned
    QMetaObject::Connection m_repositoryConnection;
    QHBoxLayout* m_layout;
    QWidget* m_inner = nullptr;          // owned (child)
    QList<QToolButton*> m_buttonWidgets; // owned (children)
    QVariant m_editValue;
    bool m_inPlace;
};

// The text field of the text editors. It is read-only whenever its editor
// refuses the modify permission, so that Qt itself turns away every kind of
// edit (typed and composed characters, undo, drops, middle-click pastes);
// the clipboard commands and the context menu go through the editor's hooks.
// Paints with the editor's style.
class InnerLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit InnerLineEdit(CustomEdit* owner);
    void baseMouseRelease(QMouseEvent* e) { QLineEdit::mouseReleaseEvent(e); }

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    CustomEdit* m_owner; // not owned: the parent
};

// A one-line text editor (the base of the mask edit and drop-down editors).
class CustomTextEdit : public CustomEdit
{
    Q_OBJECT
public:
    CustomTextEdit(QWidget* parent, bool inPlace, EditPropertiesClass propertiesClass);
    ~CustomTextEdit() override;

    CustomTextEditProperties* textProperties() const;
    QLineEdit* lineEdit() const { return m_edit; }
    QString Text() const override;
    int SelStart() const { return m_edit->selectionStart(); }
    int SelLength() const { return int(m_edit->selectedText().size()); }
    QString SelText() const { return m_edit->selectedText(); }
    void SetSelection(int start, int length) { m_edit->setSelection(start, length); }

    void cutToClipboard() override;
    void copyToClipboard() override;
    void pasteFromClipboard() override;
    void selectAll() override { m_edit->selectAll(); }

    // Takes the typed text as the value (Enter, leaving the editor).
    virtual void postEditValue();

    // Makes the text field read-only while the modify permission is refused
    // or the editor takes no typing; asked again before every input event.
    void syncReadOnly();

protected:
    void applySettings() override;
    void innerMouseUp(QMouseEvent* event) override;
    void editValueSet() override;
    // The text the value shows.
    virtual QString displayText() const;
    // A typed text becomes the value; false keeps the old value.
    virtual bool textToValue(const QString& text, QVariant& value);
    void showValueText();

    friend class InnerLineEdit;
    virtual void focusChanged(bool focused);
    // Up/Down/PageUp/PageDown/F4 in the text field; true when handled.
    virtual bool navigationKey(QKeyEvent* e)
    {
        (void)e;
        return false;
    }
    // The text field takes no typing whatever the permission says.
    virtual bool textFixed() const { return false; }

private:
    void applyCharCase();
    void applyAlignment();

    InnerLineEdit* m_edit;             // owned (child)
    QCompleter* m_completer = nullptr; // owned (child), made on first use
    bool m_showingValue = false;
};

// A text editor with an input mask.
class CustomMaskEdit : public CustomTextEdit
{
    Q_OBJECT
public:
    explicit CustomMaskEdit(
        QWidget* parent = nullptr, bool inPlace = false,
        EditPropertiesClass propertiesClass = EditPropertiesClass::of<CustomMaskEditProperties>());
    CustomMaskEditProperties* maskProperties() const;

protected:
    void applySettings() override;

private:
    QRegularExpressionValidator* m_validator = nullptr; // owned (child), made on first use
};

// Creates the editor that `properties` name as their editor class, as an
// in-place editor under `parent`, and copies `properties` into the editor's
// own. The caller owns the result (through `parent`).
CustomEdit* createInplaceEditor(const CustomEditProperties& properties, QWidget* parent);

} // namespace tk
