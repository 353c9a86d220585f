#pragma once
// Runs a real program for a test: its standard input from a string, its standard
// output and error captured, killed after a timeout so that a hung peer cannot
// hang the suite.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace trelvik::test {

struct ProcessResult {
    int exit_code = -1;  // -1 when killed by a signal or not started
    std::string out;
    std::string err;
    bool timed_out = false;
};

enum class Stdout {
    captured,     // collected in ProcessResult::out
    closed_pipe,  // a pipe whose reading end is already closed: every write fails
};

// The program starts with the default signal dispositions (SIGPIPE included), as
// from a shell.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input = {},
                          std::chrono::milliseconds timeout = std::chrono::seconds(60),
                          Stdout stdout_to = Stdout::captured);
inline ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input, Stdout stdout_to) {
    return run_process(argv, input, std::chrono::seconds(60), stdout_to);
}

// Runs the program on a new terminal (for programs that read a passphrase from
// the terminal): each time the terminal shows the next prompt, its answer is typed.
ProcessResult run_on_terminal(const std::vector<std::string>& argv,
                              const std::vector<std::pair<std::string, std::string>>& prompts_and_answers,
                              std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The path of a program built beside the test programs' build folder.
std::string built_program(const std::string& name);

}  // namespace trelvik::test
