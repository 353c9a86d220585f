#include "platform/quit_signal.hpp"

#include <csignal>

namespace trelvik {
namespace {

// A signal handler reaches nothing but a variable of this kind.
volatile std::sig_atomic_t g_quit = 0;

extern "C" void on_quit_signal(int) { g_quit = 1; }

}  // namespace

void install_quit_signals() {
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

bool quit_requested() { return g_quit != 0; }

}  // namespace trelvik
