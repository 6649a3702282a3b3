#pragma once

#include "kxEdit.h"

#include <tk/Buttons.h>

// The library's push button: access flags and the visibility rule; the
// read-only, mandatory and look bits have no effect on a button.
class TkxButton : public TkxFlagsFirst<tk::CustomButton>, public IkxAccessControl
{
    Q_OBJECT
    Q_PROPERTY(bool Cancel READ Cancel WRITE SetCancel)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool Default READ Default WRITE SetDefault)
    Q_PROPERTY(QPixmap Glyph READ Glyph WRITE SetGlyph)
    Q_PROPERTY(tk::LookAndFeel* LookAndFeel READ LookAndFeel)
    Q_PROPERTY(int ModalResult READ ModalResult WRITE SetModalResult)
public:
    explicit TkxButton(QWidget* parent = nullptr);

    bool QueryInterface(const QUuid& iid, void** obj) override;
    int _AddRef() override { return -1; }
    int _Release() override { return -1; }
    // Stores the flags; without afVisible hides the button.
    void SetAccessFlags(TkxAccessFlags flags) override;
    TkxAccessFlags GetAccessFlags() override { return m_accessFlags; }
    // Does nothing: a button has no field state.
    void SetMandatoryStyle(QObject* style) override { (void)style; }

protected:
    void visibilityChanged() override;
};
