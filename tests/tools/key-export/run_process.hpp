#pragma once
// Runs a program with an argument vector (no shell), standard input from a string, and
// collects its standard output, standard error and exit status.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace trelvik::testing {

struct ProcessResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trelvik-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& content, int mode = 0600) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  ::chmod(path.c_str(), mode);
}

enum class Output {
  file,         // collected in ProcessResult::out
  closed_pipe,  // a pipe whose reading end is already closed: every write fails
};

inline ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input = {},
                                 Output output = Output::file) {
  TempDir dir;
  std::string in = dir / "in", out = dir / "out", err = dir / "err";
  write_file(in, input);
  int pipe_fds[2] = {-1, -1};
  if (output == Output::closed_pipe) {
    if (::pipe(pipe_fds) != 0) return {};
    ::close(pipe_fds[0]);
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    // An ignored signal stays ignored across exec; the program gets the default.
    ::signal(SIGPIPE, SIG_DFL);
    int fd_in = ::open(in.c_str(), O_RDONLY);
    int fd_out = output == Output::closed_pipe ? pipe_fds[1] : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int fd_err = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd_in, 0);
    ::dup2(fd_out, 1);
    ::dup2(fd_err, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
  ProcessResult result;
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.out = read_file(out);
  result.err = read_file(err);
  return result;
}

}  // namespace trelvik::testing
