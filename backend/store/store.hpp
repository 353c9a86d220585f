#pragma once
// The encrypted store: "vault.key" holds the store key wrapped with the master
// passphrase, "vault.age" the document sealed to the store key. While unlocked the
// store key and the document live in wiped memory; locking releases both.
// A change of passphrase also replaces the store key: a copy of the old key file, kept
// anywhere, together with the old passphrase opens nothing written afterwards.
#include <cstddef>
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
  // Largest text of the state the application reads ("snapshot", "unlock"); a commit
  // that would make it larger is refused, since the state could then never be read.
  std::size_t max_state_bytes = SIZE_MAX;
};

class Store {
 public:
  static constexpr std::string_view kKeyFile = "vault.key";
  static constexpr std::string_view kDocumentFile = "vault.age";
  // The document sealed to the new store key while a change of passphrase runs.
  static constexpr std::string_view kNextDocumentFile = "vault.age.next";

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
  // Re-reads the document when another process replaced it; true when it did. Throws
  // StoreError(KeyChanged) when another process changed the passphrase: the caller locks.
  bool refresh();
  // Replaces the store key and wraps it with the new passphrase; throws
  // StoreError(WrongPassphrase) when current is wrong. Once it returns, neither the old
  // passphrase nor the old store key opens any file of the store; a crash at any point
  // leaves a store that opens with the old or the new passphrase.
  void change_passphrase(std::string_view current, std::string_view next);

 private:
  void load_document(std::string_view name);
  // Opens the document under key_, finishing or dropping a change of passphrase that a
  // crash cut off.
  void open_document();
  void finish_key_change();

  StoreFiles files_;
  StoreCipher& cipher_;
  StoreOptions options_;
  bool unlocked_ = false;
  secure::SecureString key_;
  Json doc_;
  std::int64_t document_revision_ = 0;
  FileStamp doc_stamp_;
  FileStamp key_stamp_;
  std::size_t last_text_size_ = 0;
};

}  // namespace trelvik::backend
