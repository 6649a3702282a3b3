/*
 * Builds the library's group box and names it for assistive technology.
 */
#include "kxGroupBox.h"

#include "kxEdit.h"

TkxGroupBox::TkxGroupBox(QWidget* parent) : tk::CustomGroupBox(parent)
{
    kxNameForAssistiveTechnology(this);
}
