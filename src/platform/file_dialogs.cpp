/*
 * Turns a request into the chooser's arguments, runs it as a child process and takes the path from
 * its standard output. The output is read to its end before the wait, since a child blocked on a
 * full pipe would never exit.
 */
#include "platform/file_dialogs.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "lib/process/child_process.hpp"

namespace trelvik {

std::vector<std::string> chooser_arguments(const FileDialogRequest& request) {
    std::vector<std::string> args = {"zenity", "--file-selection", "--title=" + request.title};
    if (request.save) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
        if (!request.default_name.empty()) args.push_back("--filename=" + request.default_name);
    }
    if (!request.extensions.empty()) {
        std::string filter = "--file-filter=" + request.filter_name + " |";
        // Filter name "Images" with png and jpg gives "--file-filter=Images | *.png *.jpg".
        for (const std::string& extension : request.extensions) filter += " *." + extension;
        args.push_back(std::move(filter));
    }
    return args;
}

std::optional<std::string> run_desktop_file_dialog(const FileDialogRequest& request) {
    process::Spawned spawned =
        process::spawn({.argv = chooser_arguments(request), .search_path = true, .pipe_stdout = true});
    if (!spawned.ok()) return std::nullopt;
    std::string path;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(spawned.child.from_stdout.get(), buffer, sizeof buffer);
        if (n > 0) path.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    spawned.child.from_stdout.reset();
    const int status = process::wait_for_exit(spawned.child.pid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    // Only one newline goes, because a file name may itself end in one.
    if (!path.empty() && path.back() == '\n') path.pop_back();
    if (path.empty()) return std::nullopt;
    return path;
}

}  // namespace trelvik
