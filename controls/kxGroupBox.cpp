#include "kxGroupBox.h"

TkxGroupBox::TkxGroupBox(QWidget* parent) : tk::CustomGroupBox(parent) {}
