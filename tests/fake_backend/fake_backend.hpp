// Test helper around fake_backend.py: a private folder with the script, the log
// of received lines and the argument file, exported through the environment the
// fake reads. Header-only; include it from any test that starts the fake.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lib/json/json.hpp"

#include "tests/support/temp_dir.hpp"

namespace trelvik::testing {

class FakeBackend {
public:
    FakeBackend() {
        setenv("FAKE_BACKEND_LOG", log_path().c_str(), 1);
        setenv("FAKE_BACKEND_ARGV", argv_path().c_str(), 1);
        unsetenv("FAKE_BACKEND_SCRIPT");
    }
    FakeBackend(const FakeBackend&) = delete;
    FakeBackend& operator=(const FakeBackend&) = delete;

    static std::string program() { return std::string(TRELVIK_SOURCE_DIR) + "/tests/fake_backend/fake_backend.py"; }

    // Writes the behaviour script (see fake_backend.py) and selects it.
    void script(const trelvik::Json& script) {
        std::ofstream(script_path()) << script.dump();
        setenv("FAKE_BACKEND_SCRIPT", script_path().c_str(), 1);
    }

    std::filesystem::path dir() const { return dir_; }
    std::filesystem::path log_path() const { return dir_ / "received.log"; }
    std::filesystem::path argv_path() const { return dir_ / "argv.json"; }
    std::filesystem::path script_path() const { return dir_ / "script.json"; }

    std::string log() const {
        std::ifstream in(log_path(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        std::istringstream in(log());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The arguments the fake was started with; null before it wrote them.
    trelvik::Json argv() const {
        std::ifstream in(argv_path());
        if (!in) return nullptr;
        return trelvik::Json::parse(in, nullptr, false);
    }

private:
    test::TempDir temp_;
    std::filesystem::path dir_ = temp_.path();
};

}  // namespace trelvik::testing
