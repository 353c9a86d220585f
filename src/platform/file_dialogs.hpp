// Native open and save dialogs. The App asks through the chooser of its services,
// which runs the desktop's file chooser as a child process (argument vector, no
// shell); tests hand it a scripted function instead.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trelvik {

struct FileDialogRequest {
    std::string title;
    bool save = false;                    // a save dialog, else an open dialog
    std::string filter_name;              // one file-type filter
    std::vector<std::string> extensions;  // without the dot
    std::string default_name;             // save dialogs: the name offered first
};

// The chosen path as the system gave it (not necessarily UTF-8), or none when the
// user cancelled or no chooser could be shown.
using FileDialogs = std::function<std::optional<std::string>(const FileDialogRequest&)>;

// The argument vector of the desktop's chooser for a request (program first).
std::vector<std::string> chooser_arguments(const FileDialogRequest& request);

// Runs the desktop's chooser and waits for it.
std::optional<std::string> run_desktop_file_dialog(const FileDialogRequest& request);

}  // namespace trelvik
