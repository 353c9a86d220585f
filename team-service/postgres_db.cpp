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
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size(), nullptr);
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (auto* n = std::get_if<std::int64_t>(&params[i])) {
                texts[i] = std::to_string(*n);
                values[i] = texts[i].c_str();
            } else if (auto* s = std::get_if<std::string>(&params[i])) {
                values[i] = s->c_str();
            }
        }
        PGresult* res = execute(sql, static_cast<int>(params.size()), values.data());
        struct Clear {
            PGresult* r;
            ~Clear() { PQclear(r); }
        } clear{res};
        check(res);
        const char* tuples = PQcmdTuples(res);
        changed_ = (tuples && *tuples) ? std::stoll(tuples) : 0;
        std::vector<DbRow> rows;
        int n = PQntuples(res), columns = PQnfields(res);
        for (int r = 0; r < n; ++r) {
            DbRow row;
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
            rows.push_back(std::move(row));
        }
        return rows;
    }

    std::int64_t changed() const override { return changed_; }
    // BEGIN leaves with the transaction's first statement, in one round trip.
    void begin_write() override { pending_begin_ = true; }
    void commit() override {
        if (std::exchange(pending_begin_, false)) return;
        run("COMMIT", {});
    }
    void rollback() noexcept override {
        pending_begin_ = false;
        if (PQtransactionStatus(conn_) == PQTRANS_IDLE) return;
        PGresult* res = PQexec(conn_, "ROLLBACK");
        PQclear(res);
    }
    void create_schema() override {
        // Two instances starting at once must not both create a table.
        begin_write();
        try {
            run("SELECT pg_advisory_xact_lock(7301)", {});
            for (auto statement : kSchema) run(std::string(statement), {});
            run("ALTER TABLE sessions ADD COLUMN IF NOT EXISTS " + std::string(kSessionsAnsweredColumn), {});
            commit();
        } catch (...) {
            rollback();
            throw;
        }
    }

private:
    // A statement with parameters is prepared on its first use and runs by name from then
    // on: the server parses and plans it once per connection. A BEGIN still to be sent,
    // and the preparing, go in one pipeline with the statement.
    PGresult* execute(const std::string& sql, int count, const char* const* values) {
        bool begin = std::exchange(pending_begin_, false);
        const std::string* name = nullptr;
        bool prepare = false;
        if (count > 0) {
            auto [it, added] = prepared_.try_emplace(sql, "t" + std::to_string(prepared_.size()));
            name = &it->second;
            prepare = added;
        }
        if (!begin && !prepare) {
            return name != nullptr ? PQexecPrepared(conn_, name->c_str(), count, values, nullptr, nullptr, 0)
                                   : PQexec(conn_, sql.c_str());
        }
        if (PQenterPipelineMode(conn_) != 1) return nullptr;
        bool sent =
            (!begin || PQsendQueryParams(conn_, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1) &&
            (!prepare || PQsendPrepare(conn_, name->c_str(), sql.c_str(), count, nullptr) == 1) &&
            (name != nullptr ? PQsendQueryPrepared(conn_, name->c_str(), count, values, nullptr, nullptr, 0)
                             : PQsendQueryParams(conn_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)) == 1 &&
            PQpipelineSync(conn_) == 1;
        // One result per statement (each followed by a null), then the sync. The first
        // failure is the answer; after it the server skips the rest.
        PGresult* answer = nullptr;
        PGresult* failure = nullptr;
        for (int left = sent ? (begin ? 1 : 0) + (prepare ? 1 : 0) + 1 : 0; left > 0; --left) {
            PGresult* r = PQgetResult(conn_);
            if (r == nullptr) break;
            while (PGresult* more = PQgetResult(conn_)) PQclear(more);
            auto status = PQresultStatus(r);
            bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
            if (!ok && failure == nullptr && status != PGRES_PIPELINE_ABORTED) {
                failure = r;
                continue;
            }
            if (left == 1 && ok) answer = r;
            else PQclear(r);
        }
        if (sent) {
            while (PGresult* r = PQgetResult(conn_)) {
                bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
                PQclear(r);
                if (sync) break;
            }
        }
        if (PQexitPipelineMode(conn_) != 1 || failure != nullptr || answer == nullptr) {
            PQclear(answer);
            // A statement that was never prepared must be prepared on its next use.
            if (prepare) prepared_.erase(sql);
            return failure;
        }
        return answer;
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
};

}  // namespace

std::unique_ptr<Db> open_postgres(const std::string& uri) { return std::make_unique<PostgresDb>(uri); }

}  // namespace trelvik::team
