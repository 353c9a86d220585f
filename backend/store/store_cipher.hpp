#pragma once
// The encryption of the store, behind one small interface: the document is sealed to
// the store key (fast, every write), and the store key is wrapped with the master
// passphrase (scrypt, only at set-up, unlock and a passphrase change).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/secure/secure_memory.hpp"

namespace trelvik::backend {

class StoreCipher {
public:
    virtual ~StoreCipher() = default;

    // A fresh store key in its text form.
    virtual secure::SecureString new_store_key() = 0;
    std::vector<std::uint8_t> seal(std::span<const std::uint8_t> plaintext, std::string_view store_key) {
        std::vector<std::uint8_t> out;
        seal_into(plaintext, store_key, out);
        return out;
    }
    // The same into `out`, resized to the sealed length: a buffer kept from the last
    // write is overwritten where it is, without being zero-filled or mapped afresh.
    virtual void seal_into(std::span<const std::uint8_t> plaintext, std::string_view store_key,
                           std::vector<std::uint8_t>& out) = 0;
    // The public half of the store key: sealing to it needs no secret, so work that only
    // seals can run without a copy of the key.
    virtual std::string recipient_of(std::string_view store_key) = 0;
    virtual void seal_to_recipient(std::span<const std::uint8_t> plaintext, std::string_view recipient,
                                   std::vector<std::uint8_t>& out) = 0;
    // Throws StoreError(Damaged) when the file is not a document sealed to this key.
    virtual secure::SecureBytes open(std::span<const std::uint8_t> sealed, std::string_view store_key) = 0;
    // Several files at once (the records of a journal), each as open() opens it; the key
    // is read once for all of them.
    virtual std::vector<secure::SecureBytes> open_all(std::span<const std::span<const std::uint8_t>> sealed,
                                                      std::string_view store_key) {
        std::vector<secure::SecureBytes> opened;
        opened.reserve(sealed.size());
        for (auto file : sealed) opened.push_back(open(file, store_key));
        return opened;
    }
    // log_n is the scrypt work factor (N = 2^log_n).
    virtual std::vector<std::uint8_t> wrap(std::string_view store_key, std::string_view passphrase, int log_n) = 0;
    // Throws StoreError(WrongPassphrase) or StoreError(Damaged); refuses work factors above max_log_n.
    virtual secure::SecureString unwrap(std::span<const std::uint8_t> wrapped, std::string_view passphrase,
                                        int max_log_n) = 0;
};

// The cipher in the age v1 format.
std::unique_ptr<StoreCipher> make_age_store_cipher();

}  // namespace trelvik::backend
