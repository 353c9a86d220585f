#pragma once
// Starts client/mcp_client.mjs (the MCP client library's client) under node and
// talks to it: one JSON command a line, answers matched by their "tag".
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "lib/json/json.hpp"

#include "tests/support/json_lines.hpp"
#include "tests/support/process.hpp"

namespace trelvik::testing {

class NodeClient {
public:
    // The node program on PATH, if any.
    static std::optional<std::filesystem::path> node();
    static std::filesystem::path client_dir();

    NodeClient();
    ~NodeClient();
    NodeClient(const NodeClient&) = delete;
    NodeClient& operator=(const NodeClient&) = delete;

    // Sends the command with a fresh tag and returns the tag.
    std::string send(trelvik::Json command);
    trelvik::Json answer(const std::string& tag, std::chrono::seconds timeout = std::chrono::seconds(120));
    trelvik::Json run(trelvik::Json command) { return answer(send(std::move(command))); }

private:
    test::Child process_;
    int next_tag_ = 0;
    std::unique_ptr<test::JsonLineReader> reader_;
};

}  // namespace trelvik::testing
