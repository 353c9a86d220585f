// What the kernel reports about a running process: CPU used and resident size.
#pragma once

#include <sys/types.h>

namespace trelvik::bench {

struct ProcFigures {
    double cpu_seconds = 0;  // user and system time of every thread, so far
    double started_at = 0;   // seconds since boot
    long resident_kib = 0;
};

// Zeros when the process is gone.
ProcFigures proc_figures(pid_t pid);
double seconds_since_boot();

}  // namespace trelvik::bench
