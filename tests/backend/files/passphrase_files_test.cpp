#include "backend/files/passphrase_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <stop_token>

#include "backend/store/store_error.hpp"
#include "tests/support/temp_dir.hpp"

namespace trelvik::backend {
namespace {

// A lock (the session's stop) before the file is in place leaves nothing written and
// says the store is locked; without one the file opens with its passphrase.
TEST(PassphraseFiles, ALockBeforeTheFileIsInPlaceWritesNothing) {
    test::TempDir dir;
    const std::string path = dir.file("sicherung.age");
    const auto plaintext = secure::as_bytes(std::string_view("{\"servers\":[]}"));

    std::stop_source session;
    session.request_stop();
    try {
        write_passphrase_file(path, plaintext, "Passphrase-1234", 2, session.get_token());
        ADD_FAILURE() << "written after the lock";
    } catch (const StoreError& e) {
        EXPECT_EQ(e.kind(), StoreErrorKind::Locked);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    write_passphrase_file(path, plaintext, "Passphrase-1234", 2, std::stop_source().get_token());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::string file = test::read_file(path);
    secure::SecureBytes opened;
    ASSERT_EQ(open_passphrase_file(secure::as_bytes(file), "Passphrase-1234", 2, 1000, opened), age::Error::None);
    EXPECT_EQ(std::string(opened.begin(), opened.end()), "{\"servers\":[]}");
}

}  // namespace
}  // namespace trelvik::backend
