#include "settings/web_link.hpp"

#include <thread>

#include "lib/process/child_process.hpp"

namespace trelvik::settings_ui {

bool open_web_address(const std::string& address) {
    const process::Spawned spawned = process::spawn({.argv = {"xdg-open", address}, .search_path = true});
    if (!spawned.ok()) return false;
    // The opener hands over to the browser and ends; it is reaped off the UI thread.
    std::thread([pid = spawned.child.pid] { process::wait_for_exit(pid); }).detach();
    return true;
}

}  // namespace trelvik::settings_ui
