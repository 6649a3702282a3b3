// The data module: connection, list queries, connecting and the parameter store.
#include "kxDatMod.h"

#include "kxUtils.h"

#include <tk/Application.h>
#include <tk/System.h>
#include <tk/db/Connection.h>
#include <tk/db/Query.h>

#include <QDebug>

#include <algorithm>

const char* const TDM::SessionsSql =
    "SELECT aseID,aseUser AS ukxName,aseHostInfo,aseStartTime FROM _AppSessions WHERE "
    "aseLastActivityTime > DATEADD(s,-70,GETDATE()) ORDER BY aseStartTime DESC";
const char* const TDM::PackagesSql = "SELECT * FROM _Packages WHERE pkgType IN (3, 7)";

const char* const TDM::ReadTemplate = "SELECT %s FROM _Params WHERE %s BETWEEN paramValidityFrom "
                                      "AND paramValidityTo AND paramGroup=%d AND paramCode=%d";
const char* const TDM::WriteTemplate =
    "UPDATE _Params SET %s = %s  WHERE %s BETWEEN paramValidityFrom AND paramValidityTo AND "
    "paramGroup=%d AND paramCode=%d";

namespace {

const QString kGetDate = QStringLiteral("GETDATE()");

// Fills a template in one pass: each %s takes the next text, each %d the next
// number, so a value can never be taken for a later placeholder.
QString fill(const char* format, std::initializer_list<QString> texts,
             std::initializer_list<int> numbers)
{
    QString out;
    auto t = texts.begin();
    auto n = numbers.begin();
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 's' && t != texts.end()) {
            out += *t++;
            ++p;
        } else if (p[0] == '%' && p[1] == 'd' && n != numbers.end()) {
            out += QString::number(*n++);
            ++p;
        } else {
            out += QLatin1Char(*p);
        }
    }
    return out;
}

} // namespace

void TDM::SetErrorSink(ErrorSink sink)
{
    m_errorSink = std::move(sink);
}

void TDM::reportError(const QString& text)
{
    if (m_errorSink)
        m_errorSink(text);
    else
        qCritical().noquote() << text;
}

QString TDM::ReadStatement(const QString& column, int group, int code)
{
    return fill(ReadTemplate, {column, kGetDate}, {group, code});
}

QString TDM::WriteStatement(const QString& column, const QString& value, int group, int code)
{
    return fill(WriteTemplate, {column, value, kGetDate}, {group, code});
}

TDM::TDM(QObject* owner) : QObject(owner)
{
    Conn = new tk::db::Connection(this);
    Conn->SetAutoCommit(false);
    Conn->SetTransactIsolationLevel(tk::db::Connection::IsolationLevel::tiReadCommitted);
    Conn->SetLoginPrompt(false);
    // A server that stops answering costs one error box, not the window.
    Conn->SetStatementTimeout(StatementTimeout);

    dstExec = new tk::db::Query(this);
    dstExec->setConnection(Conn);

    dstAppSessions = new tk::db::Query(this);
    dstAppSessions->setConnection(Conn);
    dstAppSessions->SetSQL(QString::fromLatin1(SessionsSql));

    dstPackages = new tk::db::Query(this);
    dstPackages->setConnection(Conn);
    dstPackages->SetSQL(QString::fromLatin1(PackagesSql));
}

TDM::~TDM()
{
    CloseAll();
    delete dstExec;
    dstExec = nullptr;
    delete dstAppSessions;
    dstAppSessions = nullptr;
    delete dstPackages;
    dstPackages = nullptr;
    delete Conn;
    Conn = nullptr;
}

QByteArray TDM::GetConnectionParams(const IDbChooser& chooser)
{
    const int index = chooser.selectedIndex();
    const TDbInfo* entry = chooser.entryAt(index);
    if (!entry)
        throw tk::Error(QStringLiteral("List index out of bounds (%1)").arg(index));
    QByteArray text;
    text += "Host=" + entry->Host + "\r\n";
    text += "Database=" + entry->Name + "\r\n";
    text += "Login=" + Unscramble(entry->Login, kxCredentialKey) + "\r\n";
    text += "Pswd=" + Unscramble(entry->Pswd, kxCredentialKey) + "\r\n";
    return text;
}

void TDM::ConnectTo(const QByteArray& params)
{
    Conn->Disconnect();
    Conn->SetProtocol(QStringLiteral("mssql"));
    Conn->SetDatabase(QString::fromLatin1(ParamValue(params, "Database")));
    Conn->SetHostName(QString::fromLatin1(ParamValue(params, "Host")));
    Conn->SetUser(QString::fromLatin1(ParamValue(params, "Login")));
    Conn->SetPassword(QString::fromLatin1(ParamValue(params, "Pswd")));
    Conn->SetProperties({QStringLiteral("workstation=") + QString::fromLatin1(tk::ComputerName()),
                         QStringLiteral("appname=KXAppStatusController")});
    Conn->Connect();
}

bool TDM::IsConnected() const
{
    return Conn->Connected();
}

void TDM::CloseAll()
{
    dstExec->Close();
    dstAppSessions->Close();
    dstPackages->Close();
    Conn->Disconnect();
}

bool TDM::ExecStatement(const QString& sql)
{
    dstExec->SetSQL(sql);
    Conn->SetAutoCommit(false);
    try {
        dstExec->ExecSQL();
        Conn->Commit();
        return true;
    } catch (const std::exception& e) {
        if (Conn->Connected()) {
            try {
                Conn->Rollback();
            } catch (const std::exception&) {
                // The link went down with the rollback; closing dropped the work.
            }
        }
        reportError(tk::exceptionText(e));
        return false;
    }
}

std::int32_t TDM::SelectInteger(const QString& sql)
{
    dstExec->SetSQL(sql);
    try {
        dstExec->Open();
    } catch (const std::exception& e) {
        reportError(tk::exceptionText(e));
        return -1;
    }
    std::int32_t value = 0;
    const QVariant v = dstExec->FirstFieldValue();
    if (!v.isNull()) {
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        value = ok ? std::int32_t(n) : std::int32_t(v.toDouble());
    }
    dstExec->Close();
    return value;
}

QString TDM::SelectText(const QString& sql)
{
    QString result;
    dstExec->SetSQL(sql);
    try {
        dstExec->Open();
    } catch (const std::exception& e) {
        reportError(tk::exceptionText(e));
        return result;
    }
    const QVariant v = dstExec->FirstFieldValue();
    if (!v.isNull())
        result = v.toString();
    dstExec->Close();
    return result;
}

void TDM::SetAppStatus(std::uint8_t code)
{
    if (dstPackages->state() == tk::db::Query::State::dsEdit)
        dstPackages->Post();
    ExecStatement(WriteStatement(QStringLiteral("paramValNum"), QString::number(code), 0, 1));
    if (code == 0) {
        ExecStatement(QStringLiteral("UPDATE _Packages SET pkgChanging=0"));
        if (dstPackages->Active())
            dstPackages->Refresh();
    }
}

std::uint8_t TDM::GetAppStatus()
{
    return std::uint8_t(SelectInteger(ReadStatement(QStringLiteral("paramValNum"), 0, 1)) & 0xFF);
}

QString TDM::GetExceptedUser()
{
    return SelectText(ReadStatement(QStringLiteral("paramValText"), 0, 3));
}

std::int32_t TDM::CountValidParams(int group, int code)
{
    return SelectInteger(ReadStatement(QStringLiteral("COUNT(*)"), group, code));
}

void TDM::SetExceptedUser(const QString& login)
{
    // The shared column holds single-byte (Latin-1) text: a login with other
    // characters would be stored with them turned into "?". Refuse it.
    if (std::any_of(login.begin(), login.end(), [](QChar c) { return c.unicode() > 0xFF; })) {
        reportError(QStringLiteral("The login \"%1\" has characters outside Latin-1, "
                                   "which the database cannot store; the excepted user "
                                   "is not changed.")
                        .arg(login));
        return;
    }
    ExecStatement(WriteStatement(QStringLiteral("paramValText"), SqlValueLiteral(login), 0, 3));
}
