/*
 * Push button that stores access flags and lets the shared visibility rule decide whether it
 * shows.
 */
#include "kxButtons.h"

TkxButton::TkxButton(QWidget* parent) : TkxFlagsFirst(parent)
{
    kxNameForAssistiveTechnology(this);
}

bool TkxButton::QueryInterface(const QUuid& iid, void** obj)
{
    return kxAnswerInterface<IkxAccessControl>(this, iid, obj);
}

void TkxButton::SetAccessFlags(TkxAccessFlags flags)
{
    m_accessFlags = flags;
    kxApplyVisibilityRule(this, flags);
}

void TkxButton::visibilityChanged()
{
    // When the rule reports it has handled the change, the base class's handling is skipped.
    if (kxApplyVisibilityRule(this, m_accessFlags))
        return;
    tk::CustomButton::visibilityChanged();
}
