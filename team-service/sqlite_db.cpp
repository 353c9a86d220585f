/*
 * Runs the team service's SQL on one SQLite connection. Nearly all SQL, transaction control
 * included, goes through run(), which takes a compiled statement from a cache, binds the values,
 * copies the rows into memory and leaves the statement ready for reuse. A writer calls
 * begin_write(), then its statements, then commit(), commit_after() or rollback(). Engine errors
 * leave as DbError. The cache and the last change count belong to the connection and have no lock,
 * so one thread at a time may use it.
 */
#include "team-service/sqlite_db.hpp"

#include <sqlite3.h>

#include <cstdio>
#include <unordered_map>

#include "team-service/schema.hpp"

namespace trelvik::team {

namespace {

class SqliteDb final : public Db {
public:
    explicit SqliteDb(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            // SQLite usually hands back a handle even when opening fails, and the destructor does
            // not run after a throwing constructor, so it is closed here.
            sqlite3_close(db_);
            db_ = nullptr;
            throw DbError("Die Datenbankdatei des Teamdienstes lässt sich nicht öffnen.");
        }
        // Several instances and threads share the file: a writer waits for the lock instead
        // of failing at once.
        sqlite3_busy_timeout(db_, 30'000);
        run("PRAGMA journal_mode=WAL", {});
        // Set on each connection because the file does not remember it, unlike WAL mode. With less
        // than FULL, a power cut could lose the latest commits.
        run("PRAGMA synchronous=FULL", {});
    }
    ~SqliteDb() override {
        // Statements go first: sqlite3_close_v2 keeps a connection alive while any of its
        // statements remain.
        for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
        sqlite3_close_v2(db_);
    }

    std::vector<DbRow> run(const std::string& sql, const std::vector<DbValue>& params) override {
        sqlite3_stmt* stmt = prepared(sql);
        // Ready for its next use, whatever happens here; no bound text outlives the call.
        struct Reset {
            sqlite3_stmt* s;
            ~Reset() {
                sqlite3_reset(s);
                sqlite3_clear_bindings(s);
            }
        } reset{stmt};
        for (std::size_t i = 0; i < params.size(); ++i) {
            char name[24];
            // SQLite treats $1 as a name and numbers parameters by first appearance. In "a = $2
            // AND b = $1", $2 has index 1, so looking up the name keeps params[1] with $2.
            std::snprintf(name, sizeof name, "$%zu", i + 1);
            int index = sqlite3_bind_parameter_index(stmt, name);
            // The SQL does not mention this parameter, so its value is skipped.
            if (index == 0) continue;
            int rc = SQLITE_OK;
            const auto& v = params[i];
            if (std::holds_alternative<std::nullptr_t>(v)) {
                rc = sqlite3_bind_null(stmt, index);
            } else if (auto* n = std::get_if<std::int64_t>(&v)) {
                rc = sqlite3_bind_int64(stmt, index, *n);
            } else {
                const auto& s = std::get<std::string>(v);
                rc = sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            }
            if (rc != SQLITE_OK) fail();
        }
        std::vector<DbRow> rows;
        for (;;) {
            int rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) fail();
            DbRow row;
            int columns = sqlite3_column_count(stmt);
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(stmt, c)) {
                    case SQLITE_NULL: row.cells.emplace_back(nullptr); break;
                    case SQLITE_INTEGER:
                        row.cells.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, c)));
                        break;
                    default: {
                        // Text is fetched before its length, because the conversion can change the
                        // byte count. Reals and blobs also arrive here and become strings.
                        auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                        row.cells.emplace_back(
                            std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
                    }
                }
            }
            rows.push_back(std::move(row));
        }
        // SQLite keeps the count of the last INSERT, UPDATE or DELETE, so after a SELECT this
        // still tells of an earlier write.
        changed_ = sqlite3_changes64(db_);
        return rows;
    }

    std::int64_t changed() const override { return changed_; }
    // Opens no transaction itself: when a statement throws, earlier ones stay in effect unless the
    // caller began one.
    std::vector<DbResult> run_all(const std::vector<DbStatement>& statements) override {
        std::vector<DbResult> results;
        for (const auto& statement : statements) {
            auto rows = run(statement.sql, statement.params);
            results.push_back({std::move(rows), changed_});
        }
        return results;
    }
    // Takes the write lock at the start. A transaction that reads first and writes later can be
    // refused at once if another connection wrote in between.
    void begin_write() override { run("BEGIN IMMEDIATE", {}); }
    void commit() override { run("COMMIT", {}); }
    DbResult commit_after(const DbStatement& last) override {
        // Braces evaluate left to right, so changed_ is read after run() has set it. If run()
        // throws, the transaction stays open for rollback().
        DbResult result{run(last.sql, last.params), changed_};
        commit();
        return result;
    }
    void rollback() noexcept override {
        try {
            // Some errors make SQLite roll back by itself; autocommit is then on again and a
            // ROLLBACK would fail.
            if (!sqlite3_get_autocommit(db_)) run("ROLLBACK", {});
        } catch (...) {
        }
    }
    bool writes_through_with() const override { return false; }
    void create_schema() override {
        // Two instances starting at once: the second waits for the first's transaction.
        WriteTransaction transaction(*this);
        for (auto statement : kSchema) run(std::string(statement), {});
        // ADD COLUMN fails on a column that exists, so the table is asked first. The write lock
        // keeps two instances from both finding it missing.
        if (run("SELECT 1 FROM pragma_table_info('sessions') WHERE name = 'answered'", {}).empty())
            run("ALTER TABLE sessions ADD COLUMN " + std::string(kSessionsAnsweredColumn), {});
        transaction.commit();
    }

private:
    // A statement is compiled on its first use and kept for the connection's life: the
    // service runs a few dozen statements, over and over.
    sqlite3_stmt* prepared(const std::string& sql) {
        auto it = statements_.find(sql);
        if (it != statements_.end()) return it->second;
        sqlite3_stmt* stmt = nullptr;
        // The SQL text is the cache key, so values belong in params: written into the text, each
        // new value would add a statement.
        if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                               nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            fail();
        }
        statements_.emplace(sql, stmt);
        return stmt;
    }

    [[noreturn]] void fail() {
        // The engine's message names tables and constraints, never the bound values.
        throw DbError(std::string("Datenbankfehler des Teamdienstes: ") + sqlite3_errmsg(db_));
    }

    sqlite3* db_ = nullptr;
    std::int64_t changed_ = 0;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace

std::unique_ptr<Db> open_sqlite(const std::string& path) { return std::make_unique<SqliteDb>(path); }

}  // namespace trelvik::team
