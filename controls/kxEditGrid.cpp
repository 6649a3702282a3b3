// The unit kxEdit's part of the grid family: the item data binding and the
// two data controllers (declared in kxEdit.h).
#include "kxEdit.h"

TkxGridItemDBDataBinding::TkxGridItemDBDataBinding(tk::CustomGridItem* item)
    : tk::GridItemDBDataBinding(item)
{}

TkxGridDataController::TkxGridDataController(QObject* owner) : tk::DataController(owner) {}

TkxGridDBDataController::TkxGridDBDataController(QObject* owner) : tk::DBDataController(owner) {}
