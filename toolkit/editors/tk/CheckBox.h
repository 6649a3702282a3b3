#pragma once

#include "tk/CustomEdit.h"

#include <QCheckBox>

namespace tk {

class CustomCheckBox;

// The check mark control inside a check box editor; toggling asks the
// editor's modify permission, a released mouse button goes to the editor.
class InnerCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit InnerCheckBox(CustomEdit* owner);
    void baseMouseRelease(QMouseEvent* e) { QCheckBox::mouseReleaseEvent(e); }

protected:
    void nextCheckState() override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    CustomEdit* m_owner; // not owned: the parent
};

// A check box editor. Its value is ValueChecked, ValueUnchecked or
// ValueGrayed of the active properties; its style paints as it is (only
// values assigned on it change the look). Cut and copy do nothing.
class CustomCheckBox : public CustomEdit
{
    Q_OBJECT
public:
    enum CheckState
    {
        cbsUnchecked,
        cbsChecked,
        cbsGrayed
    };
    Q_ENUM(CheckState)

    explicit CustomCheckBox(
        QWidget* parent = nullptr, bool inPlace = false,
        EditPropertiesClass propertiesClass = EditPropertiesClass::of<CustomCheckBoxProperties>());

    CustomCheckBoxProperties* checkProperties() const;
    QCheckBox* checkBox() const { return m_check; }

    QString Caption() const { return m_check->text(); }
    void SetCaption(const QString& caption) { m_check->setText(caption); }
    bool Checked() const { return State() == cbsChecked; }
    void SetChecked(bool checked) { SetState(checked ? cbsChecked : cbsUnchecked); }
    CheckState State() const { return m_state; }
    void SetState(CheckState state);

    void applyLook(QWidget* target) const override;

protected:
    void applySettings() override;
    void innerMouseUp(QMouseEvent* event) override;
    void editValueSet() override;

    friend class InnerCheckBox;

private:
    void showState();

    InnerCheckBox* m_check; // owned (child)
    CheckState m_state = cbsUnchecked;
    bool m_showing = false;
};

} // namespace tk
