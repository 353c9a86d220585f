// The desktop's file chooser, played by a script named like it first on the PATH
// the window inherits: it records its arguments and answers with the path given
// by answer(), or cancels while there is none.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace trelvik::testing {

class ScriptedChooser {
public:
    explicit ScriptedChooser(const std::filesystem::path& dir) : dir_(dir) {
        std::filesystem::create_directories(dir_ / "bin");
        const auto script = dir_ / "bin" / "zenity";
        std::ofstream(script) << "#!/bin/sh\n"
                                 "here=\"$(dirname \"$0\")/..\"\n"
                                 "printf '%s\\n' \"$@\" >> \"$here/chooser-calls\"\n"
                                 "[ -f \"$here/chooser-answer\" ] || exit 1\n"
                                 "cat \"$here/chooser-answer\"\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        if (const char* path = std::getenv("PATH")) old_path_ = path;
        setenv("PATH", ((dir_ / "bin").string() + ":" + old_path_).c_str(), 1);
    }
    ~ScriptedChooser() { setenv("PATH", old_path_.c_str(), 1); }
    ScriptedChooser(const ScriptedChooser&) = delete;
    ScriptedChooser& operator=(const ScriptedChooser&) = delete;

    // The path every later question is answered with.
    void answer(const std::filesystem::path& path) { std::ofstream(dir_ / "chooser-answer") << path.string() << "\n"; }
    // The arguments of every question so far, one a line.
    std::string calls() const {
        std::ifstream in(dir_ / "chooser-calls");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path dir_;
    std::string old_path_;
};

}  // namespace trelvik::testing
