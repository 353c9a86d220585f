#pragma once
// Starting a helper program as a child and ending it. The child gets an argument
// vector as it is (no shell ever reads it), the caller's environment, and, where
// asked, pipes on its standard input and output; every other descriptor of ours is
// close-on-exec and stays behind.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "lib/files/unique_fd.hpp"

namespace trelvik::process {

struct SpawnRequest {
    std::vector<std::string> argv;  // argv[0] is the program
    // False: argv[0] is taken as a path, never searched in PATH.
    bool search_path = false;
    bool pipe_stdin = false;
    bool pipe_stdout = false;
    // We ignore SIGPIPE; a child that writes to pipes of its own gets the default back.
    bool reset_sigpipe = false;
};

struct Child {
    pid_t pid = -1;
    files::UniqueFd to_stdin;     // our end of the child's standard input, when piped
    files::UniqueFd from_stdout;  // our end of the child's standard output, when piped
};

struct Spawned {
    enum class Failure { none, pipe, spawn };
    Child child;
    Failure failure = Failure::none;
    int error = 0;  // the errno when failure != none

    bool ok() const { return failure == Failure::none; }
};

Spawned spawn(const SpawnRequest& request);

// Reaps the child however long it takes; returns its wait status (0 when it was
// already gone).
int wait_for_exit(pid_t pid);

// Gives the child up to `bound` to exit, then kills it; reaps it either way. True
// when it ended on its own.
bool wait_or_kill(pid_t pid, std::chrono::milliseconds bound);

}  // namespace trelvik::process
