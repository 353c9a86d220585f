// The store cipher in the age v1 format: the document is an age file to the store's
// X25519 identity; the identity's text is an age file under the master passphrase.
#include <optional>

#include "backend/store/store_cipher.hpp"
#include "backend/store/store_error.hpp"
#include "lib/age/age.hpp"

namespace trelvik::backend {

namespace {

// Parses the key text afresh on each call. Text that does not parse throws Damaged, the same error
// a file that fails to open gives, so callers handle a bad key and a bad file alike.
age::X25519Identity identity_of(std::string_view store_key) {
    auto identity = age::X25519Identity::parse(store_key);
    if (!identity) throw StoreError(StoreErrorKind::Damaged, kDamagedText);
    return *identity;
}

std::vector<std::uint8_t> plain_copy(const secure::SecureBytes& bytes) {
    // The sealed form holds no secret in the clear.
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// Straight into the buffer that is written: the sealed form holds no secret in the
// clear, and a document of 17 MB is not copied once more. Only growth is zero-filled.
void seal_to(const age::X25519Recipient& recipient, std::span<const std::uint8_t> plaintext,
             std::vector<std::uint8_t>& file) {
    const std::span<const age::X25519Recipient> to(&recipient, 1);
    // Sized from the same recipient list and plaintext length that encrypt_to gets, so the output
    // fills the buffer exactly. If encryption then fails, `file` is already resized and its
    // earlier content can no longer be relied on.
    file.resize(age::encrypted_size(to, plaintext.size()));
    if (age::encrypt_to(to, plaintext, file) != age::Error::None)
        throw StoreError(StoreErrorKind::Io, "Der Tresor konnte nicht verschlüsselt werden.");
}

class AgeStoreCipher final : public StoreCipher {
public:
    secure::SecureString new_store_key() override {
        auto text = age::X25519Identity::generate().text();
        return secure::SecureString(secure::as_text(text));
    }

    void seal_into(std::span<const std::uint8_t> plaintext, std::string_view store_key,
                   std::vector<std::uint8_t>& file) override {
        // Derives the public half and takes the same path as seal_to_recipient, so one store key
        // opens files from either method.
        seal_to(identity_of(store_key).recipient(), plaintext, file);
    }

    std::string recipient_of(std::string_view store_key) override { return identity_of(store_key).recipient().text(); }

    void seal_to_recipient(std::span<const std::uint8_t> plaintext, std::string_view recipient,
                           std::vector<std::uint8_t>& file) override {
        auto to = age::X25519Recipient::parse(recipient);
        // Reported as Io with the text of a failed encryption, unlike a store key that does not
        // parse, which identity_of reports as Damaged.
        if (!to) throw StoreError(StoreErrorKind::Io, "Der Tresor konnte nicht verschlüsselt werden.");
        seal_to(*to, plaintext, file);
    }

    secure::SecureBytes open(std::span<const std::uint8_t> sealed, std::string_view store_key) override {
        secure::SecureBytes plaintext;
        // Every decryption error becomes Damaged, a key that does not match included;
        // WrongPassphrase comes only from unwrap.
        if (age::decrypt(identity_of(store_key), sealed, plaintext) != age::Error::None)
            throw StoreError(StoreErrorKind::Damaged, kDamagedText);
        return plaintext;
    }

    std::vector<secure::SecureBytes> open_all(std::span<const std::span<const std::uint8_t>> sealed,
                                              std::string_view store_key) override {
        // Parsed before the loop, so a bad key throws even for an empty list, where the base class
        // version would return an empty result.
        const age::X25519Identity identity = identity_of(store_key);
        // One slot for each input, so opened[i] belongs to sealed[i]. The first file that fails
        // throws away those already opened: the caller gets all of them or none.
        std::vector<secure::SecureBytes> opened(sealed.size());
        for (std::size_t i = 0; i < sealed.size(); ++i)
            if (age::decrypt(identity, sealed[i], opened[i]) != age::Error::None)
                throw StoreError(StoreErrorKind::Damaged, kDamagedText);
        return opened;
    }

    std::vector<std::uint8_t> wrap(std::string_view store_key, std::string_view passphrase, int log_n) override {
        secure::SecureBytes file;
        if (age::encrypt_with_passphrase(secure::as_bytes(passphrase), secure::as_bytes(store_key), file, log_n) !=
            age::Error::None)
            throw StoreError(StoreErrorKind::Io, "Der Tresorschlüssel konnte nicht verschlüsselt werden.");
        return plain_copy(file);
    }

    secure::SecureString unwrap(std::span<const std::uint8_t> wrapped, std::string_view passphrase,
                                int max_log_n) override {
        secure::SecureBytes plaintext;
        // Only NoMatch asks the user for another passphrase. Other errors fall to the default, so
        // an error code added to the library shows up as Damaged until it gets its own case.
        switch (age::decrypt_with_passphrase(secure::as_bytes(passphrase), wrapped, plaintext, max_log_n, 4096)) {
            case age::Error::None: break;
            case age::Error::NoMatch: throw StoreError(StoreErrorKind::WrongPassphrase, kWrongPassphraseText);
            default: throw StoreError(StoreErrorKind::Damaged, kDamagedText);
        }
        secure::SecureString key(secure::as_text(plaintext));
        // The file can open and still hold text that is no key. Parsing it here reports that at
        // unlock, not at the first seal or open.
        if (!age::X25519Identity::parse(key.view())) throw StoreError(StoreErrorKind::Damaged, kDamagedText);
        return key;
    }
};

}  // namespace

std::unique_ptr<StoreCipher> make_age_store_cipher() { return std::make_unique<AgeStoreCipher>(); }

}  // namespace trelvik::backend
