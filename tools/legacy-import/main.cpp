#include <signal.h>
#include <unistd.h>

#include "tools/legacy-import/legacy_import.hpp"

int main() {
    // A reader that went away must give the write error, not kill us silently.
    ::signal(SIGPIPE, SIG_IGN);
    return trelvik::legacy_import::run_legacy_import(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
}
