/*
 * Runs the atomic file replacement on real files in temporary folders. After a success the target
 * must hold the new bytes, after a failure or a stop the old state, and counting the folder's
 * entries shows whether a temporary file was left behind. The functions report through
 * std::error_code, so a false result means success. Smaller tests cover the parts beneath: the
 * pending file that removes itself, the random names and the owner of a file descriptor.
 */
#include "lib/files/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

#include "lib/files/random_name.hpp"
#include "tests/support/process.hpp"

namespace trelvik::files {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Counts direct entries only: a subfolder is one entry whatever it holds, and "." and ".." are not
// counted.
std::size_t entries(const std::string& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Uses lstat, so a link is reported as a link and not as the file it points to. The result
// includes the file type, which callers mask off with 07777 when they want the permissions alone.
mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

TEST(AtomicFile, ReplacesTheWholeFileWithItsModeAndLeavesNothingBeside) {
    struct Case {
        const char* name;
        bool exists_before;
        mode_t mode;
    };
    for (const Case& c : {Case{"new private", false, 0600}, Case{"replaced public", true, 0644}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string target = dir.file("out.txt");
        // The old content is longer than "new", so writing over it without truncating would leave
        // a visible tail.
        if (c.exists_before) write_file(target, "an older and much longer content");
        ASSERT_FALSE(replace_file_atomically(target, std::string_view("new"), c.mode));
        EXPECT_EQ(read_file(target), "new");
        EXPECT_EQ(mode_of(target) & 07777, c.mode);
        EXPECT_EQ(entries(dir.path()), 1u);
    }
}

TEST(AtomicFile, ALinkAtTheTargetIsReplacedNotFollowed) {
    TempDir dir;
    const std::string elsewhere = dir.file("elsewhere");
    write_file(elsewhere, "keep me");
    const std::string target = dir.file("target");
    fs::create_symlink(elsewhere, target);
    ASSERT_FALSE(replace_file_atomically(target, std::string_view("written")));
    EXPECT_EQ(read_file(elsewhere), "keep me");
    // The link itself must be gone. Reading the target alone would not show that, since a read
    // follows links.
    EXPECT_TRUE(S_ISREG(mode_of(target)));
    EXPECT_EQ(read_file(target), "written");
}

TEST(AtomicFile, AFailedReplaceLeavesTheTargetAndNoTemporaryFile) {
    TempDir dir;
    // The target is a folder that holds a file: the rename fails after all bytes were written.
    const std::string target = dir.file("busy");
    fs::create_directory(target);
    write_file(target + "/inside", "x");
    std::error_code error = replace_file_atomically(target, std::string_view("new"));
    EXPECT_TRUE(error);
    EXPECT_TRUE(fs::is_directory(target));
    // The one entry is the folder "busy"; a temporary file left beside it would make two.
    EXPECT_EQ(entries(dir.path()), 1u);

    // In a missing folder not even the temporary file can be created, and that first error is what
    // the caller gets.
    EXPECT_EQ(replace_file_atomically(dir.file("missing/out"), std::string_view("x")),
              std::errc::no_such_file_or_directory);
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A stop decides with the rename as one step: requested before, the target stays as it
// was; requested while the file is written, its request_stop() returns with the new file
// in place, or the file is never put there. The second is a race run many times: each
// time the stopper reads the target right after its request_stop().
TEST(AtomicFile, AStopLeavesTheTargetOrComesAfterTheNewFile) {
    TempDir dir;
    const std::string target = dir.file("backup.age");
    write_file(target, "old");
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_EQ(replace_file_atomically(target, bytes_of("new"), 0600, stopped.get_token()),
              std::errc::operation_canceled);
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(entries(dir.path()), 1u);

    for (int round = 0; round < 40; ++round) {
        write_file(target, "old");
        std::stop_source lock;
        std::atomic<bool> writing{false};
        // A plain string suffices: only the stopper writes it, and it is read after join().
        std::string seen_after_stop;
        std::thread stopper([&] {
            while (!writing.load()) std::this_thread::yield();
            lock.request_stop();
            seen_after_stop = read_file(target);
        });
        // Lets the stopper go right before the replacement starts, so its request can fall at
        // differing moments from round to round.
        writing.store(true);
        const std::error_code error = replace_file_atomically(target, bytes_of("new"), 0600, lock.get_token());
        stopper.join();
        if (!error) {
            // A replacement that succeeded has won against the stop, so by the time request_stop()
            // returned the new file had to be in place already. Seeing "old" here would mean that
            // the file changed after the stop.
            EXPECT_EQ(seen_after_stop, "new") << "round " << round;
        } else {
            EXPECT_EQ(error, std::errc::operation_canceled);
            EXPECT_EQ(read_file(target), "old") << "round " << round;
        }
        EXPECT_EQ(entries(dir.path()), 1u);
    }
}

TEST(AtomicFile, APendingFileDroppedBeforeCommitIsRemoved) {
    TempDir dir;
    std::string path;
    {
        std::error_code error;
        PendingFile file = PendingFile::create(dir.path(), "data.tmp-", "", error);
        ASSERT_FALSE(error);
        path = file.path().string();
        // Searching backwards from position 0 can match only at the start, so this tests for the
        // prefix.
        EXPECT_EQ(path.rfind(dir.file("data.tmp-"), 0), 0u) << path;
        EXPECT_EQ(mode_of(path) & 07777, 0600);
        PendingFile moved = std::move(file);  // the new owner removes it, the old one does not twice
        ASSERT_FALSE(moved.write(std::span<const std::uint8_t>()));
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(entries(dir.path()), 0u);
}

// Eight random bytes give 16 hex digits. With 64 bits of chance, a repeat among 64 names is
// practically impossible, so a smaller set points to a broken source.
TEST(RandomName, IsHexOfTheAskedLengthAndNeverRepeats) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        auto name = random_hex(8);
        ASSERT_TRUE(name);
        EXPECT_EQ(name->size(), 16u);
        EXPECT_EQ(name->find_first_not_of("0123456789abcdef"), std::string::npos) << *name;
        seen.insert(*name);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(UniqueFd, ClosesOnceWhateverOwnsItLast) {
    TempDir dir;
    write_file(dir.file("f"), "x");
    int raw = ::open(dir.file("f").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        UniqueFd a(raw);
        UniqueFd b = std::move(a);
        EXPECT_FALSE(a.valid());  // NOLINT(bugprone-use-after-move): the state is specified
        EXPECT_EQ(b.get(), raw);
        a = std::move(b);
        // The descriptor went from a to b and back. It must still be open, and F_GETFD then
        // returns the flag set by O_CLOEXEC.
        EXPECT_EQ(::fcntl(raw, F_GETFD), FD_CLOEXEC);
    }
    // No file may be opened between the end of the block and this call: the system would hand out
    // the same number again and the descriptor would look open.
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    UniqueFd none;
    // Closing an owner that holds nothing counts as success.
    EXPECT_EQ(none.close(), 0);
}

}  // namespace
}  // namespace trelvik::files
