#include "DialogAnswerer.h"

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
    Seen s;
    s.title = box->windowTitle();
    s.text = box->text();
    s.icon = box->icon();
    QAbstractButton* target = nullptr;
    for (QAbstractButton* b : box->buttons()) {
        const QString text = b->text().remove(QLatin1Char('&'));
        s.buttons << text;
        if (text == m_answer)
            target = b;
    }
    m_seen.push_back(s);
    if (!target && !box->buttons().isEmpty())
        target = box->buttons().front();
    if (target)
        target->click();
    else
        box->reject();
}
