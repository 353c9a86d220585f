#pragma once
// The encrypted store: "vault.key" holds the store key wrapped with the master
// passphrase, "vault.age" the document sealed to the store key. While unlocked the
// store key and the document live in wiped memory; locking releases both.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "backend/json.hpp"
#include "backend/store/store_cipher.hpp"
#include "backend/store/store_files.hpp"

namespace trelvik::backend {

struct StoreOptions {
  int scrypt_log_n = 18;      // work factor for a new or changed passphrase
  int max_scrypt_log_n = 22;  // highest work factor an existing key file may ask for
};

class Store {
 public:
  static constexpr std::string_view kKeyFile = "vault.key";
  static constexpr std::string_view kDocumentFile = "vault.age";

  Store(StoreFiles files, StoreCipher& cipher, StoreOptions options);

  const StoreFiles& files() const noexcept { return files_; }
  bool exists() const;
  bool unlocked() const noexcept { return unlocked_; }

  // Both throw StoreError and leave the disk as it was on failure.
  void create(std::string_view passphrase);
  void unlock(std::string_view passphrase);
  void lock() noexcept;

  const Json& doc() const noexcept { return doc_; }
  Json& doc() noexcept { return doc_; }
  std::int64_t revision() const { return document_revision_; }
  // Length of the document's text when last read or written.
  std::size_t text_size() const noexcept { return last_text_size_; }

  // Writes the document as the next revision, with the given records marked as
  // changed in it. On failure the document in memory returns to the state on disk
  // and the StoreError is rethrown.
  void commit(std::span<const std::string> touched);
  // Returns the document in memory to the state on disk (after a refused change).
  void rollback();
  // Re-reads the document when another process replaced it; true when it did.
  bool refresh();
  // Rewraps the store key; throws StoreError(WrongPassphrase) when current is wrong.
  void change_passphrase(std::string_view current, std::string_view next);

 private:
  void load_document();

  StoreFiles files_;
  StoreCipher& cipher_;
  StoreOptions options_;
  bool unlocked_ = false;
  secure::SecureString key_;
  Json doc_;
  std::int64_t document_revision_ = 0;
  FileStamp doc_stamp_;
  std::size_t last_text_size_ = 0;
};

}  // namespace trelvik::backend
