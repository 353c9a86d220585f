// Stands in for the backend when the start-up benchmark starts the window
// program: at the program's first request line it records how much CPU the
// program (its parent) has used, then hands that line and everything after it to
// the real backend, whose replies go straight back to the program.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench/startup/proc_figures.hpp"

int main(int argc, char** argv) {
    const char* real = std::getenv("TRELVIK_BENCH_REAL_BACKEND");
    const char* report = std::getenv("TRELVIK_BENCH_PROBE_OUT");
    if (real == nullptr || report == nullptr) return 2;
    const pid_t program = getppid();

    std::string first;
    if (!std::getline(std::cin, first)) return 0;
    const trelvik::bench::ProcFigures at_request = trelvik::bench::proc_figures(program);
    {
        std::ofstream out(report);
        out << at_request.cpu_seconds << ' ' << trelvik::bench::seconds_since_boot() << '\n';
    }

    int to_backend[2];
    if (pipe(to_backend) != 0) return 2;
    const pid_t child = fork();
    if (child == 0) {
        dup2(to_backend[0], STDIN_FILENO);
        close(to_backend[0]);
        close(to_backend[1]);
        std::vector<char*> args{const_cast<char*>(real)};
        for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(real, args.data());
        _exit(127);
    }
    close(to_backend[0]);
    FILE* sink = fdopen(to_backend[1], "w");
    std::fprintf(sink, "%s\n", first.c_str());
    std::fflush(sink);
    for (std::string line; std::getline(std::cin, line);) {
        std::fprintf(sink, "%s\n", line.c_str());
        std::fflush(sink);
    }
    std::fclose(sink);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
