/*
 * Runs a node script as a child process and exchanges JSON lines with it over its stdin and
 * stdout. The constructor finds node, starts the child and hands its output to a line reader;
 * send() writes a command under a new tag, and answer() waits on the reader for the line with the
 * same tag. The destructor ends the child's input before it drops the reader.
 */
#include "tests/backend/broker/node_client.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace trelvik::testing {

std::optional<std::filesystem::path> NodeClient::node() {
    const char* path = std::getenv("PATH");
    // An empty entry in PATH gives the bare name, which access() looks up in the working
    // directory.
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        for (const char* name : {"node", "nodejs"}) {
            auto candidate = std::filesystem::path(dir) / name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
    }
    return std::nullopt;
}

std::filesystem::path NodeClient::client_dir() {
    return std::filesystem::path(TRELVIK_SOURCE_DIR) / "tests/backend/broker/client";
}

NodeClient::NodeClient() {
    auto program = node();
    if (!program) throw std::runtime_error("node is not installed");
    process_ = test::Child({.argv = {program->string(), (client_dir() / "mcp_client.mjs").string()},
                            .in = test::Stream::pipe,
                            .out = test::Stream::pipe});
    if (!process_.started()) throw std::runtime_error(process_.error());
    reader_ = std::make_unique<test::JsonLineReader>(process_.take_out());
}

NodeClient::~NodeClient() {
    // The client closes its sessions once its input ends; a stuck one is ended here.
    process_.close_in();
    if (!process_.wait_until(test::deadline_in(std::chrono::seconds(5)))) process_.kill();
    reader_.reset();
}

std::string NodeClient::send(trelvik::Json command) {
    std::string tag = "t" + std::to_string(++next_tag_);
    command["tag"] = tag;
    test::write_all(process_.in(), command.dump() + "\n");
    return tag;
}

trelvik::Json NodeClient::answer(const std::string& tag, std::chrono::seconds timeout) {
    trelvik::Json found = reader_->wait_for(
        [&](const trelvik::Json& line) { return line.is_object() && line.value("tag", "") == tag; }, timeout);
    // A null result counts as no answer: the test is marked as failed but runs on, and the caller
    // gets the null.
    if (found.is_null()) ADD_FAILURE() << "the MCP client did not answer " << tag;
    return found;
}

}  // namespace trelvik::testing
