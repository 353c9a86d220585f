#include "backend/store/store.hpp"

#include "backend/store/document.hpp"
#include "backend/store/store_error.hpp"

namespace trelvik::backend {

namespace {

// The buffer is sized from the last text, so it does not regrow (and leave copies of
// the document behind) while it is written.
JsonText serialise(const Json& doc, std::size_t expected_size) {
  JsonText text;
  text.reserve(expected_size + expected_size / 8 + 4096);
  dump_into(doc, text);
  return text;
}

std::span<const std::uint8_t> bytes_of(const JsonText& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Store::Store(StoreFiles files, StoreCipher& cipher, StoreOptions options)
    : files_(std::move(files)), cipher_(cipher), options_(options) {}

bool Store::exists() const { return files_.has(kKeyFile); }

void Store::create(std::string_view passphrase) {
  auto guard = files_.lock();
  if (exists())
    throw StoreError(StoreErrorKind::Exists, "Es gibt bereits einen Tresor. Bitte mit der Master-Passphrase entsperren.");
  secure::SecureString key = cipher_.new_store_key();
  Json doc = new_document();
  // The document first: until the key file exists the store counts as absent, so a
  // crash in between leaves nothing that could be half-opened.
  files_.replace(kDocumentFile, cipher_.seal(bytes_of(serialise(doc, 0)), key.view()));
  files_.replace(kKeyFile, cipher_.wrap(key.view(), passphrase, options_.scrypt_log_n));
  key_ = std::move(key);
  doc_ = std::move(doc);
  document_revision_ = document_revision(doc_);
  doc_stamp_ = files_.stamp(kDocumentFile);
  unlocked_ = true;
}

void Store::unlock(std::string_view passphrase) {
  auto wrapped = files_.read(kKeyFile);
  if (!wrapped) throw StoreError(StoreErrorKind::Missing, "Es gibt noch keinen Tresor. Bitte zuerst einen anlegen.");
  secure::SecureString key = cipher_.unwrap(*wrapped, passphrase, options_.max_scrypt_log_n);
  lock();
  key_ = std::move(key);
  auto guard = files_.lock();
  files_.remove_leftovers();
  try {
    load_document();
  } catch (...) {
    lock();
    throw;
  }
  unlocked_ = true;
}

void Store::load_document() {
  FileStamp stamp = files_.stamp(kDocumentFile);
  auto sealed = files_.read(kDocumentFile);
  if (!sealed) throw StoreError(StoreErrorKind::Damaged, kDamagedText);
  secure::SecureBytes plaintext = cipher_.open(*sealed, key_.view());
  Json doc = Json::parse(plaintext.begin(), plaintext.end(), nullptr, false);
  last_text_size_ = plaintext.size();
  if (doc.is_discarded() || !normalise_document(doc)) throw StoreError(StoreErrorKind::Damaged, kDamagedText);
  doc_ = std::move(doc);
  document_revision_ = document_revision(doc_);
  doc_stamp_ = stamp;
}

void Store::lock() noexcept {
  unlocked_ = false;
  key_.clear();
  doc_ = Json();  // the heap wipes every node as it goes
  document_revision_ = 0;
  doc_stamp_ = FileStamp{};
}

void Store::commit(std::span<const std::string> touched) {
  const std::int64_t next = document_revision_ + 1;
  doc_["revision"] = next;
  for (const auto& key : touched) set_record_revision(doc_, key, next);
  try {
    JsonText text = serialise(doc_, last_text_size_);
    last_text_size_ = text.size();
    files_.replace(kDocumentFile, cipher_.seal(bytes_of(text), key_.view()));
  } catch (...) {
    rollback();
    throw;
  }
  document_revision_ = next;
  doc_stamp_ = files_.stamp(kDocumentFile);
}

void Store::rollback() {
  try {
    load_document();
  } catch (...) {
    // The file cannot be read back: do not go on with a document that is not on disk.
    lock();
    throw;
  }
}

bool Store::refresh() {
  if (!unlocked_) return false;
  if (files_.stamp(kDocumentFile) == doc_stamp_) return false;
  load_document();
  return true;
}

void Store::change_passphrase(std::string_view current, std::string_view next) {
  auto wrapped = files_.read(kKeyFile);
  if (!wrapped) throw StoreError(StoreErrorKind::Missing, "Es gibt noch keinen Tresor. Bitte zuerst einen anlegen.");
  secure::SecureString key = cipher_.unwrap(*wrapped, current, options_.max_scrypt_log_n);
  if (!(key == key_.view())) throw StoreError(StoreErrorKind::Damaged, kDamagedText);
  files_.replace(kKeyFile, cipher_.wrap(key.view(), next, options_.scrypt_log_n));
}

}  // namespace trelvik::backend
