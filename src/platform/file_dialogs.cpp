#include "platform/file_dialogs.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>

extern char** environ;

namespace trelvik {

FileDialogs& file_dialogs() {
    static FileDialogs dialogs = run_desktop_file_dialog;
    return dialogs;
}

std::vector<std::string> chooser_arguments(const FileDialogRequest& request) {
    std::vector<std::string> args = {"zenity", "--file-selection", "--title=" + request.title};
    if (request.save) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
        if (!request.default_name.empty()) args.push_back("--filename=" + request.default_name);
    }
    if (!request.extensions.empty()) {
        std::string filter = "--file-filter=" + request.filter_name + " |";
        for (const std::string& extension : request.extensions) filter += " *." + extension;
        args.push_back(std::move(filter));
    }
    return args;
}

std::optional<std::string> run_desktop_file_dialog(const FileDialogRequest& request) {
    std::vector<std::string> args = chooser_arguments(request);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string path;
    if (spawned == 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n > 0) path.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR) break;
        }
    }
    close(out[0]);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    if (!path.empty() && path.back() == '\n') path.pop_back();
    if (path.empty()) return std::nullopt;
    return path;
}

}  // namespace trelvik
