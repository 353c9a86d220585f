#pragma once
// Runs a real program for a test: its standard input from a string, its standard
// output and error captured, killed after a timeout so that a hung peer cannot
// hang the suite.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace trelvik::test {

struct ProcessResult {
  int exit_code = -1;  // -1 when killed by a signal or not started
  std::string out;
  std::string err;
  bool timed_out = false;
};

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input = {},
                          std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Runs the program on a new terminal (for programs that read a passphrase from
// the terminal): each time the terminal shows the next prompt, its answer is typed.
ProcessResult run_on_terminal(const std::vector<std::string>& argv,
                              const std::vector<std::pair<std::string, std::string>>& prompts_and_answers,
                              std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The path of a program built beside the test programs' build folder.
std::string built_program(const std::string& name);

// A fresh private directory under the system's temporary folder, removed when dropped.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

}  // namespace trelvik::test
