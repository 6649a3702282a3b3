/*
 * Check-box editor built on CustomEdit. CustomCheckBox wraps an InnerCheckBox and keeps its own
 * three-way m_state, tied to the edit value through the properties' checked, unchecked and grayed
 * values. A user toggle goes InnerCheckBox::nextCheckState, requestModify, SetState, which stores
 * and shows the state, emits a change and stores the value; a value set from code reaches
 * editValueSet, which derives the state from it. showState raises m_showing so the inner box's own
 * stateChanged is not echoed. Mouse releases are mapped into the editor's coordinates for
 * OnMouseUp and then back into the box.
 */
#include "tk/CheckBox.h"

#include <QMouseEvent>

namespace tk {

InnerCheckBox::InnerCheckBox(CustomEdit* owner) : QCheckBox(owner), m_owner(owner)
{
    setObjectName(QStringLiteral("check"));
}

void InnerCheckBox::nextCheckState()
{
    // Toggling by mouse or space comes here.
    if (!m_owner->requestModify())
        return;
    auto* owner = static_cast<CustomCheckBox*>(m_owner);
    const auto* p = owner->checkProperties();
    CustomCheckBox::CheckState next = CustomCheckBox::cbsChecked;
    // The cycle is unchecked, checked, grayed (only when AllowGrayed), unchecked; without gray it
    // is unchecked and checked in turn.
    switch (owner->State()) {
    case CustomCheckBox::cbsUnchecked:
        next = CustomCheckBox::cbsChecked;
        break;
    case CustomCheckBox::cbsChecked:
        next = p && p->AllowGrayed() ? CustomCheckBox::cbsGrayed : CustomCheckBox::cbsUnchecked;
        break;
    case CustomCheckBox::cbsGrayed:
        next = CustomCheckBox::cbsUnchecked;
        break;
    }
    owner->SetState(next);
}

void InnerCheckBox::mouseReleaseEvent(QMouseEvent* e)
{
    // The release is handed to the owner in its coordinates; innerMouseUp maps it back and passes
    // it to baseMouseRelease.
    QMouseEvent mapped(e->type(), mapTo(m_owner, e->position().toPoint()), e->globalPosition(),
                       e->button(), e->buttons(), e->modifiers(), e->pointingDevice());
    m_owner->mouseUp(&mapped);
    // A release that went elsewhere must not leave the mark pressed.
    if (isDown())
        setDown(false);
}

void InnerCheckBox::paintEvent(QPaintEvent* e)
{
    // The look is applied before each paint, so a style change shows on the next repaint.
    m_owner->applyLook(this);
    QCheckBox::paintEvent(e);
}

CustomCheckBox::CustomCheckBox(QWidget* parent, bool inPlace, EditPropertiesClass propertiesClass)
    : CustomEdit(parent, inPlace, propertiesClass), m_check(new InnerCheckBox(this))
{
    setInnerControl(m_check);
    // A state change not caused by showState is answered by showing m_state again, so the inner
    // box always mirrors m_state.
    connect(m_check, &QCheckBox::stateChanged, this, [this] {
        if (!m_showing)
            showState();
    });
    CustomCheckBox::applySettings();
    // Settings first, then the unchecked value, which editValueSet turns into cbsUnchecked.
    changeEditValue(checkProperties()->ValueUnchecked());
}

CustomCheckBoxProperties* CustomCheckBox::checkProperties() const
{
    return qobject_cast<CustomCheckBoxProperties*>(ActiveProperties());
}

void CustomCheckBox::SetState(CheckState state)
{
    // Gray is turned into unchecked when the properties forbid it.
    if (state == cbsGrayed && checkProperties() && !checkProperties()->AllowGrayed())
        state = cbsUnchecked;
    const auto* p = checkProperties();
    const QVariant value = state == cbsChecked  ? p->ValueChecked()
                           : state == cbsGrayed ? p->ValueGrayed()
                                                : p->ValueUnchecked();
    // OnChange fires only when the state differs, before the value is stored; changeEditValue adds
    // its own notice only if the value differs.
    const bool changedState = state != m_state;
    m_state = state;
    showState();
    if (changedState)
        emitChange();
    changeEditValue(value);
}

void CustomCheckBox::showState()
{
    m_showing = true;
    m_check->setCheckState(m_state == cbsChecked  ? Qt::Checked
                           : m_state == cbsGrayed ? Qt::PartiallyChecked
                                                  : Qt::Unchecked);
    m_showing = false;
}

void CustomCheckBox::editValueSet()
{
    // A value set by code shows the state it stands for.
    const auto* p = checkProperties();
    const QVariant v = EditValue();
    CheckState s = m_state;
    // Matching runs checked, unchecked, then the rest. An unmatched value gives gray when gray is
    // allowed or the value is null, except that null with nssUnchecked gives unchecked; a non-null
    // unmatched value with gray forbidden keeps the previous state.
    if (v == p->ValueChecked())
        s = cbsChecked;
    else if (v == p->ValueUnchecked())
        s = cbsUnchecked;
    else if (p->AllowGrayed() || v.isNull())
        s = p->NullStyle() == EditEnum::nssUnchecked && v.isNull() ? cbsUnchecked : cbsGrayed;
    // E.g. previous state gray, gray now forbidden, value 7 unmatched: gray would stay and is
    // turned into unchecked here; a null value may still show gray.
    if (s == cbsGrayed && !p->AllowGrayed() && !v.isNull())
        s = cbsUnchecked;
    m_state = s;
    showState();
}

void CustomCheckBox::applyLook(QWidget* target) const
{
    const CustomEditStyle* s = editStyle();
    QPalette pal = palette();
    // Only attributes the style has assigned override the editor's palette and font.
    if (s->isAssigned(CustomEditStyle::svColor))
        pal.setColor(QPalette::Window, toQColor(s->Color(), palette()));
    if (s->isAssigned(CustomEditStyle::svTextColor))
        pal.setColor(QPalette::WindowText, toQColor(s->TextColor(), palette()));
    // Assigned only on a difference, so a paint does not set a palette on every pass.
    if (pal != target->palette())
        target->setPalette(pal);
    QFont f = font();
    if (s->isAssigned(CustomEditStyle::svTextStyle))
        applyFontStyles(f, s->TextStyle());
    if (f != target->font())
        target->setFont(f);
}

void CustomCheckBox::applySettings()
{
    const auto* p = checkProperties();
    if (!p)
        return;
    m_check->setTristate(p->AllowGrayed());
    // Right justification puts the mark on the right by flipping the box's layout direction.
    m_check->setLayoutDirection(p->Alignment() == EditEnum::taRightJustify ? Qt::RightToLeft
                                                                           : Qt::LeftToRight);
}

void CustomCheckBox::innerMouseUp(QMouseEvent* event)
{
    // The reverse of InnerCheckBox's mapping: owner coordinates back into the box.
    QMouseEvent mapped(event->type(), m_check->mapFrom(this, event->position().toPoint()),
                       event->globalPosition(), event->button(), event->buttons(),
                       event->modifiers(), event->pointingDevice());
    m_check->baseMouseRelease(&mapped);
}

} // namespace tk
