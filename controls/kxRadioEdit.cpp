/*
 * Builds the library's radio button and names it for assistive technology.
 */
#include "kxRadioEdit.h"

#include "kxEdit.h"

TkxRadioButton::TkxRadioButton(QWidget* parent) : tk::RadioButton(parent)
{
    kxNameForAssistiveTechnology(this);
}
