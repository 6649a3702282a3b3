#pragma once

#include "kxDatMod.h"

class QComboBox;

// Adapts the window's database chooser to what the data module reads and
// fills. The entries live in the combo box's items, as long as the items do.
std::unique_ptr<IDbChooser> makeDbChooser(QComboBox* combo);
