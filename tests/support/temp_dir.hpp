#pragma once
// Files for tests: a private temporary folder that is removed with everything in it,
// and whole-file reads and writes.
#include <filesystem>
#include <string>
#include <string_view>

namespace trelvik::test {

// A fresh folder (mode 0700) under the system's temporary folder, removed when dropped.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // The path of a name inside the folder.
    std::string file(std::string_view name) const { return (path_ / name).string(); }
    std::string operator/(std::string_view name) const { return file(name); }

private:
    std::filesystem::path path_;
};

// Throw std::runtime_error when the file cannot be written or read. Written files get
// mode 0600.
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

}  // namespace trelvik::test
