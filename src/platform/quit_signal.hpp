// SIGTERM, SIGINT and SIGHUP close the window like its close button, so that the
// application still wipes its secrets and stops its backend on the way out.
#pragma once

namespace trelvik {

void install_quit_signals();
// True once one of the signals has arrived. The frame loop wakes at least ten
// times a second, so it notices without being woken by the handler.
bool quit_requested();

}  // namespace trelvik
