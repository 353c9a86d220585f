/*
 * Takes CPU and start time from the process's stat file under /proc and resident size from its
 * status file, turning clock ticks into seconds. Start time and seconds_since_boot() both count
 * from boot, so subtracting them gives elapsed wall time.
 */
#include "bench/startup/proc_figures.hpp"

#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace trelvik::bench {

ProcFigures proc_figures(pid_t pid) {
    ProcFigures figures;
    const std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream stat(dir + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return figures;
    // The command name may hold spaces; the fields after it are counted from its ')'.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    double utime = 0, stime = 0, start = 0;
    // Counting starts at 3 because the pid and the name are already cut off. At 100 ticks a
    // second, 250 user and 50 system ticks give 3.0 s.
    for (int index = 3; rest >> field; ++index) {
        if (index == 14) utime = std::stod(field);
        if (index == 15) stime = std::stod(field);
        if (index == 22) start = std::stod(field);
    }
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    figures.cpu_seconds = (utime + stime) / ticks;
    figures.started_at = start / ticks;

    std::ifstream status(dir + "/status");
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) figures.resident_kib = std::stol(line.substr(6));
    }
    return figures;
}

double seconds_since_boot() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace trelvik::bench
