#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <vector>

// While alive, answers every modal message box that the code under test
// shows: it records what the box showed and clicks the button named
// `answer` (mnemonics ignored). Polls QApplication::activeModalWidget() from
// a timer, so it runs inside the box's own event loop. GUI thread only.
class DialogAnswerer : public QObject
{
    Q_OBJECT
public:
    struct Seen
    {
        QString title;
        QString text;
        int icon = 0; // QMessageBox::Icon
        QStringList buttons;
    };

    explicit DialogAnswerer(QString answer = QStringLiteral("OK"), QObject* parent = nullptr);

    const std::vector<Seen>& seen() const { return m_seen; }
    void clear() { m_seen.clear(); }

private:
    void poll();

    QString m_answer;
    QTimer m_timer;
    std::vector<Seen> m_seen;
};
