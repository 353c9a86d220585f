#pragma once
// One connection to the service's database, whichever engine holds it. Statements are
// written once with numbered parameters ($1, $2, …) and run unchanged on SQLite and on
// PostgreSQL; values travel as parameters, never inside the statement text.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace trelvik::team {

using DbValue = std::variant<std::nullptr_t, std::int64_t, std::string>;

struct DbRow {
    std::vector<DbValue> cells;
    std::int64_t integer(std::size_t i) const;
    std::string text(std::size_t i) const;
    bool is_null(std::size_t i) const { return std::holds_alternative<std::nullptr_t>(cells.at(i)); }
};

// A statement with its parameters, and what it gave.
struct DbStatement {
    std::string sql;
    std::vector<DbValue> params;
};
struct DbResult {
    std::vector<DbRow> rows;
    std::int64_t changed = 0;  // rows changed by an INSERT, UPDATE or DELETE
};

class DbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Db {
public:
    virtual ~Db() = default;
    // Runs one statement; the rows it returns, if any. Throws DbError.
    virtual std::vector<DbRow> run(const std::string& sql, const std::vector<DbValue>& params = {}) = 0;
    // Rows changed by the last INSERT, UPDATE or DELETE of run().
    virtual std::int64_t changed() const = 0;
    // Runs the statements in turn, in one round trip where the engine has one. Outside a
    // transaction PostgreSQL runs them as one, SQLite each as its own: for statements where
    // that makes no difference. The first failure ends it (DbError).
    virtual std::vector<DbResult> run_all(const std::vector<DbStatement>& statements) = 0;
    // A transaction that takes the write lock at once, so that two writers never both
    // read a revision and then collide on the upgrade.
    virtual void begin_write() = 0;
    virtual void commit() = 0;
    // Runs the statement and commits, in one round trip where the engine has one: for the
    // last statement of a transaction, whatever it changes.
    virtual DbResult commit_after(const DbStatement& last) = 0;
    virtual void rollback() noexcept = 0;
    // Whether one statement may change several tables (WITH … AS (UPDATE … RETURNING …)
    // INSERT …): a write that needs no answer in between then goes as that one statement,
    // its own transaction, in one round trip.
    virtual bool writes_through_with() const = 0;
    // The schema statements of this engine.
    virtual void create_schema() = 0;
};

// "sqlite:/path/file.db" or a path; "postgresql://…" or "postgres://…" (libpq's
// connection URI). Throws DbError with a German text.
std::unique_ptr<Db> open_db(const std::string& address);

// Rolls back unless committed.
class WriteTransaction {
public:
    explicit WriteTransaction(Db& db) : db_(db) { db_.begin_write(); }
    ~WriteTransaction() {
        if (!done_) db_.rollback();
    }
    void commit() {
        db_.commit();
        done_ = true;
    }
    DbResult commit_after(const DbStatement& last) {
        auto result = db_.commit_after(last);
        done_ = true;
        return result;
    }

private:
    Db& db_;
    bool done_ = false;
};

}  // namespace trelvik::team
