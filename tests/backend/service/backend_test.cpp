// Backend::handle answers every request with exactly one line, also when something
// fails outside the method itself.
#include "backend/service/backend.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "backend/store/store_cipher.hpp"

namespace trelvik::backend {
namespace {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trelvik-backend-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The real cipher, whose opening can be made to run out of memory.
class FailingCipher final : public StoreCipher {
 public:
  bool fail_open = false;
  secure::SecureString new_store_key() override { return real_->new_store_key(); }
  std::vector<std::uint8_t> seal(std::span<const std::uint8_t> plaintext, std::string_view key) override {
    return real_->seal(plaintext, key);
  }
  secure::SecureBytes open(std::span<const std::uint8_t> sealed, std::string_view key) override {
    if (fail_open) throw std::bad_alloc();
    return real_->open(sealed, key);
  }
  std::vector<std::uint8_t> wrap(std::string_view key, std::string_view passphrase, int log_n) override {
    return real_->wrap(key, passphrase, log_n);
  }
  secure::SecureString unwrap(std::span<const std::uint8_t> wrapped, std::string_view passphrase, int max_log_n) override {
    return real_->unwrap(wrapped, passphrase, max_log_n);
  }

 private:
  std::unique_ptr<StoreCipher> real_ = make_age_store_cipher();
};

Json reply_of(const JsonText& line) { return Json::parse(line); }

TEST(Backend, AFailureWhileReReadingTheStoreStillAnswersTheRequest) {
  TempDir dir;
  FailingCipher cipher;
  BackendConfig config;
  config.data_dir = dir.path();
  config.store.scrypt_log_n = 10;
  Backend backend(config, cipher, [](std::string_view) {});
  Json unlocked = reply_of(backend.handle(Request{1, "unlock", Json{{"create", true}, {"password", "correct horse battery staple"}}}));
  ASSERT_EQ(unlocked["ok"], true);

  // Another process replaced the document; reading it back runs out of memory.
  auto current = StoreFiles(dir.path()).read(Store::kDocumentFile);
  StoreFiles(dir.path()).replace(Store::kDocumentFile, *current);
  cipher.fail_open = true;
  Json reply;
  ASSERT_NO_THROW(reply = reply_of(backend.handle(Request{2, "snapshot", Json::object()})));
  EXPECT_EQ(reply["id"], 2);
  EXPECT_EQ(reply["ok"], false);
  EXPECT_TRUE(reply["error"].is_string());

  // Once the store reads again, the same request goes through.
  cipher.fail_open = false;
  EXPECT_EQ(reply_of(backend.handle(Request{3, "snapshot", Json::object()}))["ok"], true);
}

}  // namespace
}  // namespace trelvik::backend
