/*
 * Exercises the store's file layer against a real temporary directory. Repeated replaces show
 * which earlier version is kept and that access stays with the owner, stamps tell one write from
 * the next even when the content is equal, and a cleanup clears the remains of a cut-off write.
 * Each test makes its own directory, so no state passes between them.
 */
#include "backend/store/store_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "backend/store/store_error.hpp"
#include "tests/backend/support/backend_client.hpp"

namespace trelvik::backend {
namespace {

std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}
// The span owns nothing: a temporary string made for the argument lives only until the calling
// statement ends.
std::span<const std::uint8_t> bytes(const std::string& s) { return secure::as_bytes(s); }

TEST(StoreFiles, ReplaceKeepsThePreviousVersion) {
    testing::TempDir dir;
    StoreFiles files(dir.path() / "store");
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() / "store").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    files.replace("doc", bytes("eins"));
    EXPECT_FALSE(files.has("doc.previous"));
    files.replace("doc", bytes("zwei"));
    // Only one earlier version is kept: after this third write doc.previous holds "zwei", and
    // "eins" is gone.
    files.replace("doc", bytes("drei"));
    EXPECT_EQ(read(dir.path() / "store" / "doc"), "drei");
    EXPECT_EQ(read(dir.path() / "store" / "doc.previous"), "zwei");
    ASSERT_EQ(::stat((dir.path() / "store" / "doc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::string(secure::as_text(*files.read("doc"))), "drei");
    EXPECT_FALSE(files.read("missing").has_value());
}

TEST(StoreFiles, StampChangesWithEveryReplace) {
    testing::TempDir dir;
    StoreFiles files(dir.path());
    EXPECT_FALSE(files.stamp("doc").exists);
    files.replace("doc", bytes("a"));
    FileStamp first = files.stamp("doc");
    files.replace("doc", bytes("a"));
    EXPECT_NE(files.stamp("doc"), first);  // same content, new file
}

TEST(StoreFiles, LeftoversOfAnInterruptedWriteAreRemoved) {
    testing::TempDir dir;
    StoreFiles files(dir.path());
    files.replace("doc", bytes("x"));
    // The unnamed stream closes at the end of its statement, so the file is complete before the
    // cleanup runs.
    std::ofstream(dir.path() / "doc.tmp-0123") << "half";
    std::ofstream(dir.path() / "doc.prev-4567") << "x";
    files.remove_leftovers();
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"doc"});
}

}  // namespace
}  // namespace trelvik::backend
