#include "backend/files/passphrase_files.hpp"

#include "backend/files/user_files.hpp"
#include "backend/service/method_registry.hpp"
#include "backend/store/store_error.hpp"

namespace trelvik::backend {

void write_passphrase_file(const std::string& path, std::span<const std::uint8_t> plaintext,
                           std::string_view passphrase, int work_factor, const std::stop_token& stop) {
    secure::SecureBytes file;
    if (age::encrypt_with_passphrase(secure::as_bytes(passphrase), plaintext, file, work_factor) != age::Error::None)
        throw MethodError("Die Datei konnte nicht verschlüsselt werden.");
    // Checked again as the file is put in place, in one step with it: a lock that comes
    // while it is written finds it either in place or never written.
    if (stop.stop_requested() || !write_user_file(path, file, 0600, stop))
        throw StoreError(StoreErrorKind::Locked, kStoreLockedText);
}

age::Error open_passphrase_file(std::span<const std::uint8_t> file, std::string_view passphrase, int max_work_factor,
                                std::size_t max_plaintext, secure::SecureBytes& plaintext) {
    try {
        return age::decrypt_with_passphrase(secure::as_bytes(passphrase), file, plaintext, max_work_factor,
                                            max_plaintext);
    } catch (const std::bad_alloc&) {
        return age::Error::TooLarge;
    }
}

}  // namespace trelvik::backend
