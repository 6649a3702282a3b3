#pragma once

#include "kxDatMod.h"

class TkxComboBox;

// Adapts the window's database chooser to what the data module reads and
// fills. Each entry is the attached value of its chooser item and lives as
// long as the items do.
std::unique_ptr<IDbChooser> makeDbChooser(TkxComboBox* combo);
