#include "backend/store/store.hpp"

#include <optional>
#include <utility>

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

// More than the state adds to the document (the context of the local store).
constexpr std::size_t kContextRoom = 4096;

std::span<const std::uint8_t> bytes_of(const JsonText& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

Store::Store(StoreFiles files, StoreCipher& cipher, StoreOptions options)
    : files_(std::move(files)), cipher_(cipher), options_(options) {}

bool Store::exists() const { return files_.has(kKeyFile); }

template <class F>
decltype(auto) Store::with_key(F&& f) const {
    std::lock_guard<std::mutex> guard(key_mutex_);
    if (key_.empty()) throw StoreError(StoreErrorKind::Locked, kStoreLockedText);
    return f(key_.view());
}

void Store::check_not_stopped(const std::stop_token& stop) {
    if (stop.stop_requested()) throw StoreError(StoreErrorKind::Locked, kStoreLockedText);
}

std::stop_token Store::session_token() const {
    std::lock_guard<std::mutex> guard(session_mutex_);
    return session_.get_token();
}

bool Store::key_file_replaced() const {
    std::lock_guard<std::mutex> guard(key_mutex_);
    return open_.load() && files_.stamp(kKeyFile) != key_stamp_;
}

void Store::create(std::string_view passphrase, std::stop_token stop) {
    auto guard = files_.lock();
    if (exists())
        throw StoreError(StoreErrorKind::Exists,
                         "Es gibt bereits einen Tresor. Bitte mit der Master-Passphrase entsperren.");
    secure::SecureString key = cipher_.new_store_key();
    Json doc = new_document();
    // The document first: until the key file exists the store counts as absent, so a
    // crash in between leaves nothing that could be half-opened.
    files_.replace(kDocumentFile, cipher_.seal(bytes_of(serialise(doc, 0)), key.view()));
    auto wrapped = cipher_.wrap(key.view(), passphrase, options_.scrypt_log_n);
    release();
    files_.replace(kKeyFile, wrapped, StoreFiles::Keep::Previous, [&] {
        std::unique_lock<std::mutex> lock(key_mutex_);
        check_not_stopped(stop);
        return lock;
    });
    std::lock_guard<std::mutex> key_guard(key_mutex_);
    // A lock right after the key file went in: the store exists and stays locked.
    check_not_stopped(stop);
    key_ = std::move(key);
    key_stamp_ = files_.stamp(kKeyFile);
    key_session_ = stop;
    doc_ = std::move(doc);
    document_revision_ = document_revision(doc_);
    doc_stamp_ = files_.stamp(kDocumentFile);
    open_ = true;
}

void Store::unlock(std::string_view passphrase, std::stop_token stop) {
    auto wrapped = files_.read(kKeyFile);
    if (!wrapped) throw StoreError(StoreErrorKind::Missing, "Es gibt noch keinen Tresor. Bitte zuerst einen anlegen.");
    // scrypt runs outside the lock, so that other processes on the store are not held up.
    secure::SecureString key = cipher_.unwrap(*wrapped, passphrase, options_.max_scrypt_log_n);
    release();
    auto guard = files_.lock();
    // Another process may have changed the passphrase meanwhile: the key file read
    // under the lock is the one that counts.
    auto current = files_.read(kKeyFile);
    if (!current) throw StoreError(StoreErrorKind::Missing, "Es gibt noch keinen Tresor. Bitte zuerst einen anlegen.");
    if (*current != *wrapped) key = cipher_.unwrap(*current, passphrase, options_.max_scrypt_log_n);
    {
        std::lock_guard<std::mutex> key_guard(key_mutex_);
        check_not_stopped(stop);
        key_ = std::move(key);
        key_stamp_ = files_.stamp(kKeyFile);
        key_session_ = stop;
    }
    try {
        files_.remove_leftovers();
        open_document();
        // A copy of the key file under an earlier passphrase must not outlive the change.
        const auto old_key = StoreFiles::previous_name(kKeyFile);
        if (files_.has(old_key)) files_.remove({old_key});
        std::lock_guard<std::mutex> key_guard(key_mutex_);
        check_not_stopped(stop);
        open_ = true;
    } catch (...) {
        release();
        throw;
    }
}

void Store::open_document() {
    if (!files_.has(kNextDocumentFile)) {
        load_document(kDocumentFile);
        return;
    }
    // A change of passphrase was cut off. If the document still opens under the key in
    // force, the new key file was never committed and the new document is dropped;
    // otherwise the key file was committed and the new document is the one to use.
    try {
        load_document(kDocumentFile);
        files_.remove({kNextDocumentFile});
        return;
    } catch (const StoreError& e) {
        if (e.kind() != StoreErrorKind::Damaged) throw;
    }
    load_document(kNextDocumentFile);
    finish_key_change();
}

void Store::finish_key_change() {
    // The copies kept before the change are sealed to the old store key: they go first,
    // while the new document still waits under its own name, so that a crash here is
    // finished by the next unlock. A restore switches keys the same way but keeps the
    // replaced store as the previous version; its kept key file tells the two apart (a
    // change of passphrase removes that file before it starts).
    if (!files_.has(kReplacedKeyFile))
        files_.remove({StoreFiles::previous_name(kDocumentFile), StoreFiles::previous_name(kKeyFile)});
    files_.rename(kNextDocumentFile, kDocumentFile);
    doc_stamp_ = files_.stamp(kDocumentFile);
}

void Store::load_document(std::string_view name) {
    FileStamp stamp = files_.stamp(name);
    auto sealed = files_.read(name);
    if (!sealed) throw StoreError(StoreErrorKind::Damaged, kDamagedText);
    secure::SecureBytes plaintext = with_key([&](std::string_view key) { return cipher_.open(*sealed, key); });
    Json doc = Json::parse(plaintext.begin(), plaintext.end(), nullptr, false);
    last_text_size_ = plaintext.size();
    if (doc.is_discarded() || !normalise_document(doc)) throw StoreError(StoreErrorKind::Damaged, kDamagedText);
    doc_ = std::move(doc);
    document_revision_ = document_revision(doc_);
    doc_stamp_ = stamp;
}

void Store::release() noexcept {
    {
        std::lock_guard<std::mutex> guard(key_mutex_);
        open_ = false;
        key_.clear();
        key_stamp_ = FileStamp{};
        key_session_ = std::stop_token();
    }
    doc_ = Json();  // the heap wipes every node as it goes
    document_revision_ = 0;
    doc_stamp_ = FileStamp{};
}

std::stop_source Store::begin_lock() noexcept {
    std::lock_guard<std::mutex> guard(session_mutex_);
    return std::exchange(session_, std::stop_source());
}

bool Store::end_session(std::stop_source old) noexcept {
    std::lock_guard<std::mutex> guard(key_mutex_);
    old.request_stop();
    // A key put in place by a request that arrived after the lock began belongs to the
    // next session.
    if (key_session_.stop_possible() && key_session_ != old.get_token()) return false;
    bool was_open = open_.exchange(false);
    key_.clear();
    key_stamp_ = FileStamp{};
    key_session_ = std::stop_token();
    return was_open;
}

void Store::lock() noexcept {
    // A store that is locked already keeps its session token: requests that arrived
    // since the last lock belong to the next session and must not be stopped.
    if (open_.load()) lock_at_once();
    release();
}

void Store::commit(std::span<const std::string> touched, std::stop_token stop, StoreFiles::Keep keep) {
    const std::int64_t next = document_revision_ + 1;
    doc_["revision"] = next;
    for (const auto& key : touched) set_record_revision(doc_, key, next);
    try {
        JsonText text = serialise(doc_, last_text_size_);
        // The state is the document without its secrets and attachments plus a small
        // context, so only a document near the limit needs the state measured.
        if (text.size() + kContextRoom > options_.max_state_bytes &&
            workspace_state_text(doc_, text.size()).size() > options_.max_state_bytes)
            throw StoreError(StoreErrorKind::TooLarge, kStateTooLargeText);
        last_text_size_ = text.size();
        auto sealed = with_key([&](std::string_view key) { return cipher_.seal(bytes_of(text), key); });
        files_.replace(kDocumentFile, sealed, keep, [&] {
            std::unique_lock<std::mutex> lock(key_mutex_);
            check_not_stopped(stop);
            if (key_.empty()) throw StoreError(StoreErrorKind::Locked, kStoreLockedText);
            return lock;
        });
    } catch (...) {
        rollback();
        throw;
    }
    document_revision_ = next;
    doc_stamp_ = files_.stamp(kDocumentFile);
    // The previous version is now this store's own; the key of a store replaced by a
    // restore opens nothing any more.
    if (keep == StoreFiles::Keep::Previous && files_.has(kReplacedKeyFile)) {
        try {
            files_.remove({kReplacedKeyFile});
        } catch (const StoreError&) {
            // Harmless where it stays: the next commit tries again.
        }
    }
}

void Store::rollback() {
    try {
        load_document(kDocumentFile);
    } catch (...) {
        // The file cannot be read back: do not go on with a document that is not on disk.
        release();
        throw;
    }
}

bool Store::refresh() {
    if (!unlocked()) return false;
    if (key_file_replaced()) throw StoreError(StoreErrorKind::KeyChanged, kKeyChangedText);
    if (files_.stamp(kDocumentFile) == doc_stamp_) return false;
    load_document(kDocumentFile);
    return true;
}

void Store::change_passphrase(std::string_view current, std::string_view next, std::stop_token stop) {
    auto wrapped = files_.read(kKeyFile);
    if (!wrapped) throw StoreError(StoreErrorKind::Missing, "Es gibt noch keinen Tresor. Bitte zuerst einen anlegen.");
    secure::SecureString key = cipher_.unwrap(*wrapped, current, options_.max_scrypt_log_n);
    if (!with_key([&](std::string_view in_force) { return key == in_force; }))
        throw StoreError(StoreErrorKind::Damaged, kDamagedText);

    secure::SecureString next_key = cipher_.new_store_key();
    auto next_wrapped = cipher_.wrap(next_key.view(), next, options_.scrypt_log_n);
    auto sealed = cipher_.seal(bytes_of(serialise(doc_, last_text_size_)), next_key.view());
    // The previous version goes with the old key; without this file nothing keeps it.
    files_.remove({kReplacedKeyFile});
    // The new document under its own name, then the new key file as the one step that
    // switches the store over; until then the old passphrase opens the store as before.
    // The new key goes in under the same guard as the key file, so that the key file
    // and the key in force never disagree for key_file_replaced().
    files_.replace(kNextDocumentFile, sealed, StoreFiles::Keep::Nothing);
    try {
        std::unique_lock<std::mutex> held;
        files_.replace(kKeyFile, next_wrapped, StoreFiles::Keep::Nothing, [&] {
            std::unique_lock<std::mutex> lock(key_mutex_);
            check_not_stopped(stop);
            if (key_.empty()) throw StoreError(StoreErrorKind::Locked, kStoreLockedText);
            held = std::move(lock);
            return std::unique_lock<std::mutex>();
        });
        key_ = std::move(next_key);
        key_stamp_ = files_.stamp(kKeyFile);
    } catch (const StoreError&) {
        try {
            files_.remove({kNextDocumentFile});
        } catch (const StoreError&) {
            // The next unlock drops it: the document still opens under the old key.
        }
        throw;
    }
    try {
        finish_key_change();
    } catch (const StoreError&) {
        // The new passphrase is in force and the next unlock finishes the change; this
        // process must not write a document the new key file does not match.
        lock();
        throw StoreError(StoreErrorKind::Io,
                         "APP_LOCKED: Die Master-Passphrase wurde geändert, der Tresor konnte aber nicht fertig "
                         "umgeschrieben werden. Bitte mit der neuen Passphrase entsperren.");
    }
}

void Store::restore(const Json& doc, std::string_view passphrase) {
    // Everything slow (scrypt, sealing) before the files' lock is taken.
    secure::SecureString key = cipher_.new_store_key();
    auto wrapped = cipher_.wrap(key.view(), passphrase, options_.scrypt_log_n);
    JsonText text = serialise(doc, 0);
    if (text.size() + kContextRoom > options_.max_state_bytes &&
        workspace_state_text(doc, text.size()).size() > options_.max_state_bytes)
        throw StoreError(StoreErrorKind::TooLarge, kStateTooLargeText);
    auto sealed = cipher_.seal(bytes_of(text), key.view());

    auto guard = files_.lock();
    files_.remove_leftovers();
    const auto previous_doc = StoreFiles::previous_name(kDocumentFile);
    auto old_key = files_.read(kKeyFile);
    if (!old_key) {
        // No store yet: the restored one is created like a new store, document first.
        files_.remove({previous_doc, kReplacedKeyFile, kNextDocumentFile});
        files_.replace(kDocumentFile, sealed, StoreFiles::Keep::Nothing);
        files_.replace(kKeyFile, wrapped, StoreFiles::Keep::Nothing);
        lock();
        return;
    }
    // The replaced store becomes the previous version: its key file and its document
    // (each copied whole, so either copy is complete or absent). Then the switch-over of
    // a change of passphrase: the new document under its own name, the new key file as
    // the one step that switches, the rename. An unlock after a cut finishes it.
    auto old_doc = files_.read(kDocumentFile);
    files_.replace(kReplacedKeyFile, *old_key, StoreFiles::Keep::Nothing);
    if (old_doc) files_.replace(previous_doc, *old_doc, StoreFiles::Keep::Nothing);
    files_.replace(kNextDocumentFile, sealed, StoreFiles::Keep::Nothing);
    files_.replace(kKeyFile, wrapped, StoreFiles::Keep::Nothing);
    files_.rename(kNextDocumentFile, kDocumentFile);
    // Until here a failure left an open store as it was; now its key is gone.
    lock();
}

Json Store::open_previous(std::string_view passphrase) const {
    std::optional<secure::SecureBytes> sealed, replaced_key, current_key;
    {
        auto guard = files_.lock();
        sealed = files_.read(StoreFiles::previous_name(kDocumentFile));
        replaced_key = files_.read(kReplacedKeyFile);
        current_key = files_.read(kKeyFile);
    }
    if (!sealed) throw StoreError(StoreErrorKind::Missing, kNoPreviousText);
    // After a restore the previous version is the replaced store, under its own key;
    // otherwise it is an earlier document of this store.
    bool key_opened = false;
    for (const auto* wrapped : {&replaced_key, &current_key}) {
        if (!*wrapped) continue;
        secure::SecureString key;
        try {
            key = cipher_.unwrap(**wrapped, passphrase, options_.max_scrypt_log_n);
        } catch (const StoreError& e) {
            if (e.kind() == StoreErrorKind::WrongPassphrase) continue;
            throw;
        }
        key_opened = true;
        secure::SecureBytes plaintext;
        try {
            plaintext = cipher_.open(*sealed, key.view());
        } catch (const StoreError&) {
            continue;
        }
        Json doc = Json::parse(plaintext.begin(), plaintext.end(), nullptr, false);
        if (doc.is_discarded() || !normalise_document(doc))
            throw StoreError(StoreErrorKind::Damaged, kPreviousDamagedText);
        return doc;
    }
    if (key_opened) throw StoreError(StoreErrorKind::WrongPassphrase, kPreviousOtherPassphraseText);
    throw StoreError(StoreErrorKind::WrongPassphrase, kPreviousWrongPassphraseText);
}

}  // namespace trelvik::backend
