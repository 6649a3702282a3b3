#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace tk {

// A plain error carrying its message text (Latin-1 or UTF-8 free; QString inside).
class Error : public std::exception
{
public:
    explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const char* what() const noexcept override { return m_utf8.constData(); }
    const QString& message() const { return m_message; }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Text of any exception: tk::Error keeps its QString, others are read as UTF-8.
QString exceptionText(const std::exception& e);

} // namespace tk
