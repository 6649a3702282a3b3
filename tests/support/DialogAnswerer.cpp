/*
 * Answers each visible message box from a 10 ms timer that the constructor starts. poll records
 * the box, then clicks the wanted button.
 */
#include "DialogAnswerer.h"

#include "DialogDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

DialogAnswerer::DialogAnswerer(QString answer, QObject* parent)
    : QObject(parent), m_answer(std::move(answer))
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &DialogAnswerer::poll);
    m_timer.start();
}

void DialogAnswerer::poll()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    const kxtest::SeenDialog d = kxtest::describe(box);
    m_seen.push_back({d.title, d.text, d.icon, d.buttons});
    // If the wanted button is missing, the first button is clicked, and a box without buttons is
    // rejected, so an unexpected box never blocks the test.
    if (d.buttons.contains(m_answer))
        kxtest::clickButton(box, m_answer);
    else if (!box->buttons().isEmpty())
        box->buttons().front()->click();
    else
        box->reject();
}
