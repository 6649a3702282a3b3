#pragma once

#include <tk/Buttons.h>

// The library's radio button: the toolkit's radio button as it is (no
// access flags).
class TkxRadioButton : public tk::RadioButton
{
    Q_OBJECT
public:
    explicit TkxRadioButton(QWidget* parent = nullptr);
};
