#include "kxRadioEdit.h"

TkxRadioButton::TkxRadioButton(QWidget* parent) : tk::RadioButton(parent) {}
