/*
 * Builds modal message boxes and a text input box, both owned by the main window. MessageDlg picks
 * a title and icon from the message type. showMessageBox maps the toolkit's button codes to Qt
 * standard buttons through kButtons, chooses default and escape buttons, runs the box, and maps
 * the clicked button back to a ModalResult. Both dialogs run exec inside an EventLoopScope, so
 * guards entered during the loop report on their own.
 */
#include "tk/Dialogs.h"

#include "tk/Application.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>

#include <algorithm>

namespace tk {

namespace {

// mtCustom has no fixed word, so its box is titled with the application title instead.
QString typeTitle(MsgDlgType type)
{
    switch (type) {
    case MsgDlgType::mtWarning:
        return QStringLiteral("Warning");
    case MsgDlgType::mtError:
        return QStringLiteral("Error");
    case MsgDlgType::mtInformation:
        return QStringLiteral("Information");
    case MsgDlgType::mtConfirmation:
        return QStringLiteral("Confirm");
    case MsgDlgType::mtCustom:
        break;
    }
    return Application::Title();
}

QMessageBox::Icon typeIcon(MsgDlgType type)
{
    switch (type) {
    case MsgDlgType::mtWarning:
        return QMessageBox::Warning;
    case MsgDlgType::mtError:
        return QMessageBox::Critical;
    case MsgDlgType::mtInformation:
        return QMessageBox::Information;
    case MsgDlgType::mtConfirmation:
        return QMessageBox::Question;
    case MsgDlgType::mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

struct ButtonInfo
{
    MsgDlgBtn btn;
    QMessageBox::StandardButton standard;
    ModalResult result;
};

// One table used in both directions: button code to Qt button when building the box, and Qt button
// to ModalResult when reading the click.
constexpr ButtonInfo kButtons[] = {
    {MsgDlgBtn::mbYes, QMessageBox::Yes, ModalResult::mrYes},
    {MsgDlgBtn::mbNo, QMessageBox::No, ModalResult::mrNo},
    {MsgDlgBtn::mbOK, QMessageBox::Ok, ModalResult::mrOk},
    {MsgDlgBtn::mbCancel, QMessageBox::Cancel, ModalResult::mrCancel},
    {MsgDlgBtn::mbAbort, QMessageBox::Abort, ModalResult::mrAbort},
    {MsgDlgBtn::mbRetry, QMessageBox::Retry, ModalResult::mrRetry},
    {MsgDlgBtn::mbIgnore, QMessageBox::Ignore, ModalResult::mrIgnore},
};

// The find result is dereferenced without a check, so every MsgDlgBtn passed here must have a row
// in kButtons.
const ButtonInfo& info(MsgDlgBtn b)
{
    return *std::find_if(std::begin(kButtons), std::end(kButtons),
                         [b](const ButtonInfo& i) { return i.btn == b; });
}

bool has(const std::vector<MsgDlgBtn>& v, MsgDlgBtn b)
{
    return std::find(v.begin(), v.end(), b) != v.end();
}

// Dialogs belong to the main window, never to whatever window happens to be
// active when a timed refresh fails.
QWidget* owner()
{
    if (QWidget* form = Application::MainForm())
        return form;
    return QApplication::activeWindow();
}

} // namespace

ModalResult showMessageBox(const QString& title, const QString& text, MsgDlgType type,
                           std::vector<MsgDlgBtn> buttons)
{
    // An empty list still yields a box that can be closed, with a single OK button.
    if (buttons.empty())
        buttons.push_back(MsgDlgBtn::mbOK);
    QMessageBox box(typeIcon(type), title, QString(), QMessageBox::NoButton, owner());
    box.setObjectName(QStringLiteral("MessageDlg"));
    // Texts come from servers and stored logins: shown as they are, never
    // read as markup, and no link in them can be followed.
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The label is found by Qt's internal object name. If no such child exists, this step is
    // simply skipped.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        label->setOpenExternalLinks(false);
    box.setText(text);
    for (MsgDlgBtn b : buttons)
        box.addButton(info(b).standard);

    // Enter picks Yes if offered, otherwise OK, otherwise whatever Qt chooses. For example,
    // {mbYes, mbNo} makes Enter give mrYes.
    for (MsgDlgBtn b : {MsgDlgBtn::mbYes, MsgDlgBtn::mbOK}) {
        if (has(buttons, b)) {
            box.setDefaultButton(info(b).standard);
            break;
        }
    }
    // Escape picks Cancel, then No, then OK, falling back to the first listed button. {mbYes,
    // mbNo} makes Escape give mrNo; {mbAbort, mbRetry} gives mrAbort.
    MsgDlgBtn escape = buttons.front();
    for (MsgDlgBtn b : {MsgDlgBtn::mbCancel, MsgDlgBtn::mbNo, MsgDlgBtn::mbOK}) {
        if (has(buttons, b)) {
            escape = b;
            break;
        }
    }
    box.setEscapeButton(info(escape).standard);

    {
        EventLoopScope loop;
        box.exec();
    }
    // clickedButton is null when the box is closed without a button click, and that case counts as
    // the escape button.
    QAbstractButton* clicked = box.clickedButton();
    if (!clicked)
        return info(escape).result;
    const auto standard = box.standardButton(clicked);
    for (const auto& i : kButtons)
        if (i.standard == standard)
            return i.result;
    return info(escape).result;
}

ModalResult MessageDlg(const QString& text, MsgDlgType type, std::vector<MsgDlgBtn> buttons)
{
    return showMessageBox(typeTitle(type), text, type, std::move(buttons));
}

void showErrorBox(const QString& text)
{
    showMessageBox(QStringLiteral("Error"), text, MsgDlgType::mtError, {MsgDlgBtn::mbOK});
}

QString InputBox(const QString& caption, const QString& prompt, const QString& defaultText,
                 int maxLength)
{
    // The dialog is parented like message boxes: to the main window if set, else to the active
    // window.
    QInputDialog dlg(owner());
    dlg.setObjectName(QStringLiteral("InputBox"));
    dlg.setWindowTitle(caption);
    dlg.setLabelText(prompt);
    // findChild without a name returns the first QLabel child, which is taken to be the prompt
    // label.
    if (auto* label = dlg.findChild<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    dlg.setInputMode(QInputDialog::TextInput);
    dlg.setTextValue(defaultText);
    if (auto* edit = dlg.findChild<QLineEdit*>()) {
        // The field is named by its prompt; a box without one asks for what
        // its title says, which is what a screen reader should read out.
        edit->setAccessibleName(prompt.isEmpty() ? caption : prompt);
        // The limit also applies to the initial text, so an overlong default is shown shortened.
        // On cancel, though, the caller gets defaultText exactly as passed.
        edit->setMaxLength(maxLength);
        edit->setText(defaultText.left(maxLength));
        edit->selectAll();
    }
    int answer = QDialog::Rejected;
    {
        EventLoopScope loop;
        answer = dlg.exec();
    }
    if (answer == QDialog::Accepted)
        return dlg.textValue();
    return defaultText;
}

} // namespace tk
