/*
 * Prepares the database named by the test parameter, starts a service on it before each test body,
 * and offers send(), which opens a new connection for each request and returns the parsed answer.
 */
#pragma once
// A test run once per database engine against the real service, started on a database
// of its own, with requests sent over plain sockets.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lib/json/json.hpp"

#include "tests/support/temp_dir.hpp"
#include "tests/team-service/support/raw_client.hpp"
#include "tests/team-service/support/service_process.hpp"

namespace trelvik::testing {

class EngineServiceTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        database = engine_database(GetParam(), (dir.path() / "team.db"), postgres);
        ASSERT_FALSE(database.empty()) << postgres->error();
        service = std::make_unique<ServiceProcess>(ServiceOptions{database});
        ASSERT_TRUE(service->started()) << service->error();
    }

    Reply send(const std::string& verb, const std::string& path, const trelvik::Json* body = nullptr,
               const std::string& bearer = {}) {
        Connection c(service->port());
        // A failed connect or write returns a default Reply, so status 0 covers these cases as
        // well as a missing answer.
        if (!c.ok() || !c.send(request_text(verb, path, body, bearer))) return {};
        return c.receive();
    }
    Reply send(const std::string& verb, const std::string& path, const trelvik::Json& body,
               const std::string& bearer = {}) {
        return send(verb, path, &body, bearer);
    }

    // Members are destroyed from the bottom up: the service ends before its database server, and
    // the folder goes last.
    test::TempDir dir;
    std::unique_ptr<PostgresServer> postgres;
    std::string database;
    std::unique_ptr<ServiceProcess> service;
};

}  // namespace trelvik::testing
