#pragma once
// One client session's view of the databases: its SQLite connection, its
// transaction state and SET options, and the execution of batches, procedure
// calls and transaction-manager requests. Results go to a Sink, so the same
// engine serves TDS clients and the start-up scripts.

#include "Instrument.h"
#include "Permissions.h"
#include "Sql.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tds {

enum class ColType
{
    Int,
    Bit,
    Float,
    Numeric,
    DateTime,
    VarChar,
    NVarChar
};

struct Column
{
    std::string name;
    ColType type = ColType::Int;
    int size = 4;      // bytes of Int/Float, characters of VarChar/NVarChar
    int precision = 0; // Numeric
    int scale = 0;
    bool nullable = true;
    bool identity = false;
    bool updatable = false;
};

struct Value
{
    enum Kind
    {
        Null,
        Int,
        Real,
        Text
    } kind = Null;
    int64_t i = 0;
    double d = 0;
    std::string s;
    static Value null() { return {}; }
    static Value integer(int64_t v) { return {Int, v, 0, {}}; }
    static Value real(double v) { return {Real, 0, v, {}}; }
    static Value text(std::string v) { return {Text, 0, 0, std::move(v)}; }
};

struct Param
{
    std::string name; // with the leading @
    Value value;
};

// DONE status bits.
enum : uint16_t
{
    DoneMore = 0x01,
    DoneError = 0x02,
    DoneCount = 0x10,
    DoneAttn = 0x20
};

class Sink
{
public:
    virtual ~Sink() = default;
    virtual void columns(const std::vector<Column>& cols) = 0;
    virtual void row(const std::vector<Column>& cols, const std::vector<Value>& values) = 0;
    virtual void done(uint16_t status, uint16_t curCmd, uint64_t count, bool inProc) = 0;
    virtual void message(bool error, const SqlError& e) = 0;
    virtual void databaseChanged(const std::string& now, const std::string& before) = 0;
    // ENVCHANGE 8 (begin), 9 (commit), 10 (rollback) with transaction descriptors.
    virtual void transaction(int type, uint64_t now, uint64_t before) = 0;
    virtual void returnStatus(int32_t status) = 0;
    // RETURNVALUE of an int output parameter (the handle of sp_prepare and kin).
    virtual void outputInt(uint16_t ordinal, const std::string& name, int32_t value) = 0;
};

struct Catalog
{
    std::string dataDir;
    std::map<std::string, std::string> databases; // upper-case name -> name as given
    const Permissions* permissions = nullptr;
    std::string fileOf(const std::string& name) const;
    const std::string* find(const std::string& name) const;
};

class Engine
{
public:
    Engine(const Catalog& catalog, Instrument& instrument, int spid);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    bool open(const std::string& database, SqlError& err);
    std::string database() const { return m_dbName; }
    void setIdentity(std::string user, std::string host, std::string app);

    // Runs a batch; false when it ended with an error.
    bool runBatch(const std::string& sql, Sink& sink, const std::vector<Param>* params = nullptr);
    bool runProcedure(const std::string& name, const std::vector<Param>& params, Sink& sink);
    // " " and the statement a procedure call runs, or empty text.
    std::string statementOf(const std::string& proc, const std::vector<Param>& params) const;
    void tmBegin(Sink& sink);
    bool tmCommit(bool beginNew, Sink& sink);
    bool tmRollback(bool beginNew, Sink& sink);
    // Rolls back an open transaction, as the server does to a deadlock victim
    // or on a fatal error; the client sees the rollback.
    void abortTransaction(Sink& sink);

    int tranCount() const { return m_tranCount; }
    int64_t now() const { return m_instrument.now(); }

private:
    bool runStatement(const std::vector<Statement>& all, size_t& i, Sink& sink,
                      const std::vector<Param>* params, bool last);
    bool execSql(const std::string& sql, const Translation& tr, StmtKind kind, Sink& sink,
                 const std::vector<Param>* params, uint16_t more);
    bool runSet(const Statement& st, Sink& sink, SqlError& err);
    bool runUse(const Statement& st, Sink& sink, SqlError& err);
    bool beginTran(Sink& sink);
    bool commitTran(Sink& sink, SqlError& err);
    bool rollbackTran(Sink& sink, SqlError& err);
    bool ensureWriteTx(SqlError& err);
    bool procPkeys(const std::vector<Param>& p, Sink& sink, SqlError& err);
    bool procColumns(const std::vector<Param>& p, Sink& sink, SqlError& err);
    bool procTables(const std::vector<Param>& p, Sink& sink, SqlError& err);
    std::vector<std::string> tablesLike(const std::string& pattern);
    SqlError mapError(int rc);
    SqlContext context(bool params) const;
    bool exec(const char* sql);

    const Catalog& m_catalog;
    Instrument& m_instrument;
    int m_spid;
    sqlite3* m_db = nullptr;
    std::string m_dbName;
    std::string m_user, m_host, m_app;
    int m_tranCount = 0;
    bool m_writeTx = false;
    bool m_implicit = false;
    bool m_nocount = false;
    uint64_t m_tranDesc = 0;
    int64_t m_rowCount = 0;
    int m_lastError = 0;
    std::map<std::string, std::string> m_options;
    PermissionScope m_permissionScope;
    std::map<int32_t, std::string> m_prepared;
    std::map<int32_t, std::string> m_declarations;
    int32_t m_nextHandle = 1;
};

} // namespace tds
