#include "kxButtons.h"

TkxButton::TkxButton(QWidget* parent) : TkxFlagsFirst(parent) {}

bool TkxButton::QueryInterface(const QUuid& iid, void** obj)
{
    return kxAnswerInterface<IkxAccessControl>(this, iid, obj);
}

void TkxButton::SetAccessFlags(TkxAccessFlags flags)
{
    m_accessFlags = flags;
    if (!(flags & afVisible))
        setVisible(false);
}

void TkxButton::visibilityChanged()
{
    if (!isHidden() && !(m_accessFlags & afVisible)) {
        setVisible(false);
        return;
    }
    tk::CustomButton::visibilityChanged();
}
