/*
 * Checks how the data folder is found from a given environment instead of the process's own, so no
 * test touches the real home. The first test expects plain paths from the variables. The other two
 * leave both variables out, which makes find_data_dir fall back to a folder under a temporary
 * root, and they look at that folder's type, mode and owner.
 */
#include "platform/data_dir.hpp"
#include "tests/support/temp_dir.hpp"

#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace trelvik {
namespace {

namespace fs = std::filesystem;

class TempRoot : public ::testing::Test {
protected:
    test::TempDir temp_;
    // Refers into temp_, so temp_ has to stay declared before it.
    const fs::path& root_ = temp_.path();
};

TEST_F(TempRoot, FolderFromTheEnvironment) {
    struct Case {
        const char* name;
        DataDirEnvironment env;
        fs::path expected;
    };
    // An empty or relative XDG value counts as unset, and the home folder decides: "rel" with
    // /home/u gives /home/u/.local/share/TrelvikProNative.
    const std::vector<Case> cases = {
        {"XDG data home", {std::string("/xdg"), std::string("/home/u"), root_}, "/xdg/TrelvikProNative"},
        {"home", {std::nullopt, std::string("/home/u"), root_}, "/home/u/.local/share/TrelvikProNative"},
        {"empty XDG data home",
         {std::string(""), std::string("/home/u"), root_},
         "/home/u/.local/share/TrelvikProNative"},
        {"relative XDG data home",
         {std::string("rel"), std::string("/home/u"), root_},
         "/home/u/.local/share/TrelvikProNative"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(find_data_dir(c.env), std::optional<fs::path>(c.expected));
    }
}

TEST_F(TempRoot, WithoutAHomeAPrivateFolderNeverTheSharedOne) {
    const DataDirEnvironment env{std::nullopt, std::nullopt, root_};
    const auto dir = find_data_dir(env);
    ASSERT_TRUE(dir);
    EXPECT_NE(*dir, root_);
    EXPECT_EQ(dir->parent_path(), root_);
    struct stat st {};
    // lstat does not follow links, so a link to a folder would fail the S_ISDIR check below.
    ASSERT_EQ(lstat(dir->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    // Found again on the next start.
    EXPECT_EQ(find_data_dir(env), dir);
}

TEST_F(TempRoot, APlantedFolderOrLinkIsRefused) {
    const DataDirEnvironment env{std::nullopt, std::nullopt, root_};
    const auto expected = root_ / ("TrelvikProNative-" + std::to_string(geteuid()));
    // Readable by others: someone else could have made it, or could read it.
    ASSERT_EQ(mkdir(expected.c_str(), 0755), 0);
    // The umask cuts the mode given to mkdir; with 077 the folder would end up as 0700, the
    // accepted mode. chmod sets 0755 whatever the umask.
    chmod(expected.c_str(), 0755);
    EXPECT_FALSE(find_data_dir(env));
    // The link below takes the same name, so the folder has to go first.
    fs::remove(expected);
    // A link pointing somewhere else.
    fs::create_directory(root_ / "elsewhere");
    fs::create_directory_symlink(root_ / "elsewhere", expected);
    EXPECT_FALSE(find_data_dir(env));
}

}  // namespace
}  // namespace trelvik
