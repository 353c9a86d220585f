#include "backend/packages/package_file.hpp"

#include "backend/files/passphrase_files.hpp"
#include "backend/files/user_files.hpp"
#include "backend/packages/package.hpp"
#include "backend/service/method_registry.hpp"
#include "lib/age/header.hpp"
#include "lib/age/passphrase.hpp"
#include "lib/json/utf8.hpp"

namespace trelvik::backend::packages {

void check_package_passphrase(std::string_view passphrase) {
    auto length = json::count_scalars(passphrase);
    if (!length || *length < 12 || *length > 1024)
        throw MethodError("Die Passphrase für diese Datei muss 12 bis 1.024 Zeichen enthalten.");
}

void write_package(const std::string& path, const Json& package, std::string_view passphrase, int work_factor,
                   const std::stop_token& stop) {
    JsonText text = dump(package);
    write_passphrase_file(path, secure::as_bytes(std::string_view(text.data(), text.size())), passphrase, work_factor,
                          stop);
}

Json open_package(const std::string& path, std::string_view passphrase) {
    if (passphrase.empty()) throw MethodError("Bitte die Passphrase des Pakets eingeben.");
    // Only a file under a passphrase can be a package: one sealed to keys is foreign, not
    // a case of a wrong passphrase. The header is checked before the file is read whole.
    age::Header header;
    if (!age::parse_header(read_user_file_head(path, age::kMaxPassphraseHeaderBytes), header) ||
        header.stanzas.size() != 1 || header.stanzas[0].type != "scrypt")
        throw MethodError(kNotAPackageText);
    // The work factor is refused before any scrypt runs.
    if (age::work_factor_of(header.stanzas[0]) > kMaxPackageWorkFactor)
        throw MethodError(
            "Dieses Paket verlangt einen ungewöhnlich hohen Rechenaufwand für die Passphrase und wird nicht geöffnet.");
    secure::SecureBytes file = read_user_file(path, kMaxPackageBytes);
    secure::SecureBytes plaintext;
    switch (open_passphrase_file(file, passphrase, kMaxPackageWorkFactor, kMaxPackageBytes, plaintext)) {
        case age::Error::None: break;
        case age::Error::NoMatch: throw MethodError("Die Passphrase passt nicht zu diesem Paket.");
        case age::Error::TooLarge: throw MethodError("Das Paket ist zu groß, um es zu importieren.");
        default: throw MethodError(kDamagedPackageText);
    }
    return read_package(plaintext);
}

}  // namespace trelvik::backend::packages
