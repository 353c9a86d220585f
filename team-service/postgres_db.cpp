#include "team-service/postgres_db.hpp"

#include <libpq-fe.h>

#include <unordered_map>
#include <utility>

#include "team-service/schema.hpp"

namespace trelvik::team {

namespace {

constexpr Oid kInt8 = 20, kInt4 = 23, kInt2 = 21;

class PostgresDb final : public Db {
public:
    explicit PostgresDb(const std::string& uri) : conn_(connect(uri)) {
        if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) {
            PQfinish(conn_);
            conn_ = nullptr;
            // libpq's message may quote the address with its password: not passed on.
            throw DbError("Die PostgreSQL-Datenbank des Teamdienstes ist nicht erreichbar.");
        }
        run("SET client_min_messages TO WARNING", {});
    }
    ~PostgresDb() override { PQfinish(conn_); }

    std::vector<DbRow> run(const std::string& sql, const std::vector<DbValue>& params) override {
        return std::move(execute({Ref{sql, params}}, false).front().rows);
    }

    std::vector<DbResult> run_all(const std::vector<DbStatement>& statements) override {
        std::vector<Ref> refs;
        refs.reserve(statements.size());
        for (const auto& statement : statements) refs.push_back(Ref{statement.sql, statement.params});
        return execute(refs, false);
    }

    std::int64_t changed() const override { return changed_; }
    // BEGIN leaves with the transaction's first statement, in one round trip.
    void begin_write() override { pending_begin_ = true; }
    void commit() override {
        if (std::exchange(pending_begin_, false)) return;
        run("COMMIT", {});
    }
    DbResult commit_after(const DbStatement& last) override {
        return std::move(execute({Ref{last.sql, last.params}}, true).front());
    }
    void rollback() noexcept override {
        pending_begin_ = false;
        if (PQtransactionStatus(conn_) == PQTRANS_IDLE) return;
        PGresult* res = PQexec(conn_, "ROLLBACK");
        PQclear(res);
    }
    bool writes_through_with() const override { return true; }
    void create_schema() override {
        // Two instances starting at once must not both create a table.
        WriteTransaction transaction(*this);
        run("SELECT pg_advisory_xact_lock(7301)", {});
        for (auto statement : kSchema) run(std::string(statement), {});
        run("ALTER TABLE sessions ADD COLUMN IF NOT EXISTS " + std::string(kSessionsAnsweredColumn), {});
        transaction.commit();
    }

private:
    struct Ref {
        const std::string& sql;
        const std::vector<DbValue>& params;
    };

    // The parameters in libpq's text form.
    struct Bound {
        std::vector<std::string> texts;
        std::vector<const char*> values;
        explicit Bound(const std::vector<DbValue>& params) : texts(params.size()), values(params.size(), nullptr) {
            for (std::size_t i = 0; i < params.size(); ++i) {
                if (auto* n = std::get_if<std::int64_t>(&params[i])) {
                    texts[i] = std::to_string(*n);
                    values[i] = texts[i].c_str();
                } else if (auto* s = std::get_if<std::string>(&params[i])) {
                    values[i] = s->c_str();
                }
            }
        }
        int count() const { return static_cast<int>(values.size()); }
    };

    // A statement with parameters is prepared on its first use and runs by name from then
    // on: the server parses and plans it once per connection. Several statements, a BEGIN
    // still to be sent, the preparing and a COMMIT go in one pipeline: one round trip.
    std::vector<DbResult> execute(const std::vector<Ref>& statements, bool then_commit) {
        bool begin = std::exchange(pending_begin_, false);
        std::size_t n = statements.size();
        std::vector<const std::string*> names(n, nullptr);
        std::vector<char> prepare(n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            if (statements[i].params.empty()) continue;
            auto [it, added] = prepared_.try_emplace(statements[i].sql);
            if (added) it->second.append("t").append(std::to_string(next_name_++));
            names[i] = &it->second;
            prepare[i] = added;
        }
        if (n == 1 && !begin && !prepare[0] && !then_commit) {
            Bound bound(statements[0].params);
            PGresult* res = names[0] != nullptr ? PQexecPrepared(conn_, names[0]->c_str(), bound.count(),
                                                                 bound.values.data(), nullptr, nullptr, 0)
                                                : PQexec(conn_, statements[0].sql.c_str());
            std::vector<DbResult> out;
            out.push_back(take(res));
            return out;
        }

        bool sent = PQenterPipelineMode(conn_) == 1;
        bool piped = sent;
        sent = sent && (!begin || send_plain("BEGIN"));
        for (std::size_t i = 0; i < n && sent; ++i) {
            const auto& sql = statements[i].sql;
            Bound bound(statements[i].params);  // libpq copies the values as it sends them
            sent = (!prepare[i] || PQsendPrepare(conn_, names[i]->c_str(), sql.c_str(), bound.count(), nullptr) == 1) &&
                   (names[i] != nullptr ? PQsendQueryPrepared(conn_, names[i]->c_str(), bound.count(),
                                                              bound.values.data(), nullptr, nullptr, 0) == 1
                                        : send_plain(sql.c_str()));
        }
        sent = sent && (!then_commit || send_plain("COMMIT")) && PQpipelineSync(conn_) == 1;

        // One result per statement (each followed by a null), then the sync. The first
        // failure is the answer; after it the server skips the rest.
        PGresult* failure = nullptr;
        bool complete = sent;
        std::vector<PGresult*> answers(n, nullptr);
        auto read_one = [&](PGresult** keep) {
            if (!complete) return false;
            PGresult* r = PQgetResult(conn_);
            if (r == nullptr) return complete = false;
            while (PGresult* more = PQgetResult(conn_)) PQclear(more);
            auto status = PQresultStatus(r);
            bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
            if (ok && keep != nullptr) *keep = r;
            else if (!ok && failure == nullptr && status != PGRES_PIPELINE_ABORTED) failure = r;
            else PQclear(r);
            return ok;
        };
        if (begin) read_one(nullptr);
        for (std::size_t i = 0; i < n; ++i) {
            // A statement that was never prepared must be prepared on its next use.
            if (prepare[i] && !read_one(nullptr)) prepared_.erase(statements[i].sql);
            read_one(&answers[i]);
        }
        if (then_commit) read_one(nullptr);
        if (sent) {
            while (PGresult* r = PQgetResult(conn_)) {
                bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
                PQclear(r);
                if (sync) break;
            }
        }
        bool left = piped && PQexitPipelineMode(conn_) == 1;
        std::vector<DbResult> out;
        if (failure == nullptr && complete && left) {
            for (auto*& answer : answers) {
                if (answer == nullptr) break;
                out.push_back(take(std::exchange(answer, nullptr)));
            }
        }
        for (auto* answer : answers) PQclear(answer);
        // Else a failure: thrown, with the server's message when there is one.
        if (out.size() != n) take(failure);
        return out;
    }

    bool send_plain(const char* sql) {
        return PQsendQueryParams(conn_, sql, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    }

    // The rows and changes of a result, which it clears; DbError when it failed.
    DbResult take(PGresult* res) {
        struct Clear {
            PGresult* r;
            ~Clear() { PQclear(r); }
        } clear{res};
        check(res);
        DbResult out;
        const char* tuples = PQcmdTuples(res);
        out.changed = changed_ = (tuples && *tuples) ? std::stoll(tuples) : 0;
        int n = PQntuples(res), columns = PQnfields(res);
        out.rows.reserve(static_cast<std::size_t>(n));
        for (int r = 0; r < n; ++r) {
            DbRow row;
            row.cells.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                if (PQgetisnull(res, r, c)) {
                    row.cells.emplace_back(nullptr);
                    continue;
                }
                std::string text(PQgetvalue(res, r, c), static_cast<std::size_t>(PQgetlength(res, r, c)));
                Oid type = PQftype(res, c);
                if (type == kInt8 || type == kInt4 || type == kInt2)
                    row.cells.emplace_back(static_cast<std::int64_t>(std::stoll(text)));
                else row.cells.emplace_back(std::move(text));
            }
            out.rows.push_back(std::move(row));
        }
        return out;
    }

    void check(PGresult* res) {
        auto status = PQresultStatus(res);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            // A message from the server names tables and constraints; libpq's own failures
            // (a lost connection, no memory) come without one.
            const char* primary = res != nullptr ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
            throw DbError(std::string("Datenbankfehler des Teamdienstes: ") +
                          (primary != nullptr ? primary : "Die Verbindung zur Datenbank ist abgebrochen."));
        }
    }

    // The address's own settings win; without one, a server that does not answer is given
    // up after a few seconds instead of holding a worker for the system's TCP time-out.
    static PGconn* connect(const std::string& uri) {
        const char* keys[] = {"connect_timeout", "dbname", nullptr};
        const char* values[] = {"5", uri.c_str(), nullptr};
        return PQconnectdbParams(keys, values, 1);
    }

    PGconn* conn_;
    std::int64_t changed_ = 0;
    bool pending_begin_ = false;
    std::unordered_map<std::string, std::string> prepared_;  // statement text → name
    std::uint64_t next_name_ = 0;
};

}  // namespace

std::unique_ptr<Db> open_postgres(const std::string& uri) { return std::make_unique<PostgresDb>(uri); }

}  // namespace trelvik::team
