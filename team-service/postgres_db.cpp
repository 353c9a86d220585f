#include "team-service/postgres_db.hpp"

#include <libpq-fe.h>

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
        PGresult* res = PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, values.data(),
                                     nullptr, nullptr, 0);
        struct Clear {
            PGresult* r;
            ~Clear() { PQclear(r); }
        } clear{res};
        auto status = PQresultStatus(res);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            // A message from the server names tables and constraints; libpq's own failures
            // (a lost connection, no memory) come without one.
            const char* primary = res != nullptr ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
            throw DbError(std::string("Datenbankfehler des Teamdienstes: ") +
                          (primary != nullptr ? primary : "Die Verbindung zur Datenbank ist abgebrochen."));
        }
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
    void begin_write() override { run("BEGIN", {}); }
    void commit() override { run("COMMIT", {}); }
    void rollback() noexcept override {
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
    // The address's own settings win; without one, a server that does not answer is given
    // up after a few seconds instead of holding a worker for the system's TCP time-out.
    static PGconn* connect(const std::string& uri) {
        const char* keys[] = {"connect_timeout", "dbname", nullptr};
        const char* values[] = {"5", uri.c_str(), nullptr};
        return PQconnectdbParams(keys, values, 1);
    }

    PGconn* conn_;
    std::int64_t changed_ = 0;
};

}  // namespace

std::unique_ptr<Db> open_postgres(const std::string& uri) { return std::make_unique<PostgresDb>(uri); }

}  // namespace trelvik::team
