#include "tk/db/Error.h"

namespace tk::db {

Error::Error(QString message, QString sqlState, int nativeError)
    : m_message(std::move(message)), m_sqlState(std::move(sqlState)), m_nativeError(nativeError),
      m_utf8(m_message.toUtf8())
{}

Error Error::withMessage(QString message) const
{
    Error e(std::move(message), m_sqlState, m_nativeError);
    e.m_nativeErrors = m_nativeErrors;
    return e;
}

bool Error::isConnectionLost() const
{
    // 08xxx: connection exceptions; HYT01: the connection timed out.
    return m_sqlState.startsWith(QLatin1String("08")) || m_sqlState == QLatin1String("HYT01");
}

bool Error::endedTransaction() const
{
    // FreeTDS reports the deadlock victim's 1205 as 42000; other drivers as
    // class 40, "transaction rollback".
    return m_sqlState.startsWith(QLatin1String("40")) || m_nativeError == 1205;
}

} // namespace tk::db
