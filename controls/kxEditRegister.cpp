// Registration of the whole library (part of unit kxEdit).
#include "kxButtons.h"
#include "kxCheckEdit.h"
#include "kxComboEdit.h"
#include "kxDateEdit.h"
#include "kxEdit.h"
#include "kxGroupBox.h"
#include "kxMaskEdit.h"
#include "kxRadioEdit.h"

#include <tk/ClassRegistry.h>

#include <QCoreApplication>

namespace {
// Guards both routines: a second RegisterKxControls does nothing until UnregisterKxControls clears
// it, and unregistering twice does nothing.
bool g_registered = false;
}

void RegisterKxControls()
{
    if (g_registered)
        return;
    // The flag is raised before the sub-unit registrations run, so a call that re-enters from one
    // of them returns at once.
    g_registered = true;
    RegisterKxCheckEdit();
    RegisterKxComboEdit();
    RegisterKxDateEdit();
    RegisterKxMaskEdit();
    auto& forms = tk::ClassRegistry::instance();
    // These six names must match the list in UnregisterKxControls; a name changed in only one
    // place leaves a class registered.
    forms.registerClass<TkxMaskEdit>(QStringLiteral("TkxMaskEdit"));
    forms.registerClass<TkxComboBox>(QStringLiteral("TkxComboBox"));
    forms.registerClass<TkxCheckBox>(QStringLiteral("TkxCheckBox"));
    forms.registerClass<TkxButton>(QStringLiteral("TkxButton"));
    forms.registerClass<TkxRadioButton>(QStringLiteral("TkxRadioButton"));
    forms.registerClass<TkxGroupBox>(QStringLiteral("TkxGroupBox"));
    // Program end is the application object's end.
    qAddPostRoutine(&UnregisterKxControls);
}

void UnregisterKxControls()
{
    if (!g_registered)
        return;
    g_registered = false;
    UnregisterKxCheckEdit();
    UnregisterKxComboEdit();
    UnregisterKxDateEdit();
    UnregisterKxMaskEdit();
    // Sub-units are removed first, then the form classes, in the same grouping as registration.
    auto& forms = tk::ClassRegistry::instance();
    for (const char* name : {"TkxMaskEdit", "TkxComboBox", "TkxCheckBox", "TkxButton",
                             "TkxRadioButton", "TkxGroupBox"})
        forms.unregisterClass(QString::fromLatin1(name));
}
