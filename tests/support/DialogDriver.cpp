#include "DialogDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace kxtest {

namespace {

QString plain(QString text)
{
    return text.remove(QLatin1Char('&'));
}

QObject* pendingOwner()
{
    static QObject* owner = new QObject(qApp);
    return owner;
}

// Empties `edit` and types `text` into it as key events that carry their
// text, the way a keyboard layout or an input method delivers any character
// (QTest's own typing knows only ASCII).
void typeInto(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString one = text.mid(i, n);
        QTest::sendKeyEvent(QTest::Press, edit, Qt::Key_unknown, one, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, edit, Qt::Key_unknown, one, Qt::NoModifier);
        i += n - 1;
    }
}

} // namespace

SeenDialog describe(QWidget* dialog)
{
    SeenDialog d;
    d.className = QString::fromLatin1(dialog->metaObject()->className());
    d.title = dialog->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        d.text = box->text();
        d.icon = box->icon();
        for (auto* b : box->buttons())
            d.buttons << plain(b->text());
        if (box->defaultButton())
            d.defaultButton = plain(box->defaultButton()->text());
    }
    if (auto* input = qobject_cast<QInputDialog*>(dialog)) {
        d.text = input->labelText();
        if (auto* edit = input->findChild<QLineEdit*>()) {
            d.inputText = edit->text();
            d.selectedText = edit->selectedText();
            d.maxLength = edit->maxLength();
        }
        for (auto* b : input->findChildren<QPushButton*>()) {
            d.buttons << plain(b->text());
            if (b->isDefault())
                d.defaultButton = plain(b->text());
        }
    }
    return d;
}

void onNextDialog(std::function<void(QWidget*)> action, SeenDialog* seen)
{
    auto* timer = new QTimer(pendingOwner());
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action, seen, started] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || !dialog->isVisible()) {
            if (started->elapsed() > 10000)
                timer->deleteLater(); // nothing came: the test's own checks will say so
            return;
        }
        timer->stop();
        timer->deleteLater();
        if (seen)
            *seen = describe(dialog);
        action(dialog);
    });
    timer->start();
}

void cancelPending()
{
    for (auto* t : pendingOwner()->findChildren<QTimer*>()) {
        t->stop();
        delete t;
    }
}

void clickButton(QWidget* dialog, const QString& text)
{
    for (auto* b : dialog->findChildren<QAbstractButton*>()) {
        if (plain(b->text()) == text && b->isVisible()) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
    }
    ADD_FAILURE_AT(__FILE__, __LINE__);
}

void pressKey(QWidget* dialog, int key)
{
    QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
    QTest::keyClick(target, static_cast<Qt::Key>(key));
}

void closeWindow(QWidget* dialog)
{
    dialog->close();
}

void setInputText(QWidget* dialog, const QString& text)
{
    auto* edit = dialog->findChild<QLineEdit*>();
    ASSERT_TRUE(edit);
    typeInto(edit, text);
}

void chooseFile(QWidget* dialog, const QString& path)
{
    auto* files = qobject_cast<QFileDialog*>(dialog);
    ASSERT_TRUE(files) << "not a file dialog: " << dialog->metaObject()->className();
    // To the nearest folder of the path that exists, as a user clicks there;
    // the rest is typed. (A typed absolute path lets the dialog pick folders
    // on the way as the selection, which then wins over the typed name.)
    QString folder = QFileInfo(path).absolutePath();
    while (!QFileInfo(folder).isDir() && folder != QFileInfo(folder).absolutePath())
        folder = QFileInfo(folder).absolutePath();
    files->setDirectory(folder);
    auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    typeInto(name, QDir(folder).relativeFilePath(path));
    // The name field's completer may have opened its list on the way.
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    auto* box = files->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_TRUE(box);
    QPushButton* accept = box->button(QDialogButtonBox::Save);
    if (!accept)
        accept = box->button(QDialogButtonBox::Open);
    ASSERT_TRUE(accept && accept->isEnabled());
    QTest::mouseClick(accept, Qt::LeftButton);
}

bool waitForNoDialog(int ms)
{
    QElapsedTimer t;
    t.start();
    while (QApplication::activeModalWidget() && t.elapsed() < ms)
        QTest::qWait(10);
    return !QApplication::activeModalWidget();
}

} // namespace kxtest
