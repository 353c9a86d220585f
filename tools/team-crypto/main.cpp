#include <signal.h>
#include <unistd.h>

#include "tools/team-crypto/team_crypto.hpp"

int main() {
    // A reader that went away must give the write error, not kill us silently.
    ::signal(SIGPIPE, SIG_IGN);
    return trelvik::team_crypto::run_team_crypto(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
}
