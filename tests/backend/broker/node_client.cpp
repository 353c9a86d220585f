#include "tests/backend/broker/node_client.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace trelvik::testing {

std::optional<std::filesystem::path> NodeClient::node() {
    const char* path = std::getenv("PATH");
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
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::string exe = program->string();
    std::string script = (client_dir() / "mcp_client.mjs").string();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::execl(exe.c_str(), exe.c_str(), script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_child_ = in[1];
    reader_ = std::make_unique<test::JsonLineReader>(out[0]);
}

NodeClient::~NodeClient() {
    ::close(to_child_);
    // The client closes its sessions once its input ends; a stuck one is ended here.
    int status = 0;
    for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::usleep(50'000);
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    reader_.reset();
}

std::string NodeClient::send(nlohmann::json command) {
    std::string tag = "t" + std::to_string(++next_tag_);
    command["tag"] = tag;
    test::write_all(to_child_, command.dump() + "\n");
    return tag;
}

nlohmann::json NodeClient::answer(const std::string& tag, std::chrono::seconds timeout) {
    nlohmann::json found = reader_->wait_for(
        [&](const nlohmann::json& line) { return line.is_object() && line.value("tag", "") == tag; }, timeout);
    if (found.is_null()) ADD_FAILURE() << "the MCP client did not answer " << tag;
    return found;
}

}  // namespace trelvik::testing
