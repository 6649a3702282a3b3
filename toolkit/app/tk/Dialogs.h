#pragma once

#include <QString>

#include <initializer_list>
#include <vector>

namespace tk {

enum class MsgDlgType
{
    mtWarning,
    mtError,
    mtInformation,
    mtConfirmation,
    mtCustom
};
enum class MsgDlgBtn
{
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore
};
enum class ModalResult
{
    mrNone,
    mrOk,
    mrCancel,
    mrAbort,
    mrRetry,
    mrIgnore,
    mrYes,
    mrNo
};

// Modal message box on a real QMessageBox. The title follows the type
// ("Warning", "Error", "Information", "Confirm"; the application title for
// mtCustom). The first of Yes / OK among the buttons is the default. Escape and
// closing the box answer Cancel when present, else No, else OK.
ModalResult MessageDlg(const QString& text, MsgDlgType type, std::vector<MsgDlgBtn> buttons);

// The same box with an explicit title.
ModalResult showMessageBox(const QString& title, const QString& text, MsgDlgType type,
                           std::vector<MsgDlgBtn> buttons);

// The data layer's error report: a modal box titled "Error" with the error
// icon, the text unchanged and one OK button.
void showErrorBox(const QString& text);

// Modal input dialog on a real QInputDialog: one text field of at most
// `maxLength` characters holding `defaultText`, all of it selected; OK yields
// the field's text (possibly empty), Cancel, Escape or closing yield the default.
// Assistive technology reads the field by the prompt, or by the caption when
// there is no prompt.
QString InputBox(const QString& caption, const QString& prompt, const QString& defaultText,
                 int maxLength = 255);

} // namespace tk
