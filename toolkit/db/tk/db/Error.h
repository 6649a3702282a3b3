#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <vector>

namespace tk::db {

// A database error. message() is the driver's diagnostic text exactly as the
// driver reported it (several diagnostic records joined by line feeds);
// what() is the same text in UTF-8. sqlState() is the first record's
// five-character state, empty for errors raised by the components themselves.
class Error : public std::exception
{
public:
    explicit Error(QString message, QString sqlState = QString(), int nativeError = 0);

    const char* what() const noexcept override { return m_utf8.constData(); }
    const QString& message() const { return m_message; }
    const QString& sqlState() const { return m_sqlState; }
    int nativeError() const { return m_nativeError; }
    // The native error of every diagnostic record, warnings included, in the
    // driver's order (the message numbers of SQL Server and of the driver).
    const std::vector<int>& nativeErrors() const { return m_nativeErrors; }
    void setNativeErrors(std::vector<int> natives) { m_nativeErrors = std::move(natives); }
    // The same error with another text (a lead added, a password masked).
    Error withMessage(QString message) const;

    // The link to the server is gone (08S01, 08003, 08007, HYT01 and the like);
    // the connection has been closed by the time such an error is seen.
    bool isConnectionLost() const;
    // The server rolled the transaction back: a deadlock victim (SQL Server's
    // 1205), or any error of state class 40, "transaction rollback".
    bool endedTransaction() const;

private:
    QString m_message;
    QString m_sqlState;
    int m_nativeError = 0;
    std::vector<int> m_nativeErrors;
    QByteArray m_utf8;
};

} // namespace tk::db
