#include "backend/backup/backup_format.hpp"

#include "backend/service/method_registry.hpp"
#include "backend/store/document.hpp"
#include "lib/age/header.hpp"
#include "lib/age/passphrase.hpp"

namespace trelvik::backend::backup {

namespace {

constexpr const char* kNotABackupText =
    "Die Datei ist keine Sicherung von Trelvik Pro. Der Tresor wurde nicht verändert.";
constexpr const char* kDamagedText =
    "Die Sicherung ist beschädigt und kann nicht gelesen werden. Der Tresor wurde nicht verändert.";

Json parse(std::span<const std::uint8_t> bytes) { return Json::parse(bytes.begin(), bytes.end(), nullptr, false); }

}  // namespace

void check_header(std::span<const std::uint8_t> head) {
    age::Header header;
    if (!age::parse_header(head, header) || header.stanzas.size() != 1 || header.stanzas[0].type != "scrypt")
        throw MethodError(
            "Die Datei ist keine verschlüsselte Sicherung von Trelvik Pro. Der Tresor wurde nicht verändert.");
    int factor = age::work_factor_of(header.stanzas[0]);
    if (factor > kMaxWorkFactor)
        throw MethodError("Diese Sicherung verlangt einen zu hohen Rechenaufwand für die Passphrase (Arbeitsfaktor " +
                          std::to_string(factor) + ", höchstens " + std::to_string(kMaxWorkFactor) +
                          ") und wird nicht geöffnet. Der Tresor wurde nicht verändert.");
}

JsonText backup_payload(const Json& doc, std::string_view created) {
    JsonText out;
    // Members in sorted order, the document written in place rather than copied.
    out.append("{\"created\":");
    dump_into(Json(to_text(created)), out);
    out.append(",\"document\":");
    dump_into(doc, out);
    out.append(",\"format\":");
    dump_into(Json(to_text(kFormatName)), out);
    out.append(",\"version\":");
    out.append(to_text(std::to_string(kFormatVersion)));
    out.push_back('}');
    return out;
}

std::optional<Json> read_payload(std::span<const std::uint8_t> plaintext) {
    Json value = parse(plaintext);
    if (value.is_discarded() || !value.is_object() || text_member(value, "format") != kFormatName) return std::nullopt;
    auto version = integer_member(value, "version");
    if (!version || *version < 1) throw MethodError(kDamagedText);
    if (*version > kFormatVersion)
        throw MethodError("Diese Sicherung stammt aus einer neueren Version von Trelvik Pro (Format " +
                          std::to_string(*version) +
                          "). Bitte die App aktualisieren und die Sicherung dann erneut öffnen.");
    auto it = value.find("document");
    if (it == value.end()) throw MethodError(kDamagedText);
    Json doc = std::move(*it);
    if (!doc.is_object() || !normalise_document(doc)) throw MethodError(kDamagedText);
    return doc;
}

Json read_legacy_payload(std::span<const std::uint8_t> plaintext) {
    Json doc = parse(plaintext);
    // The earlier program kept the same record lists at the top of its document.
    bool store_like = doc.is_object() && !doc.empty();
    if (store_like) {
        bool any_list = false;
        for (const char* list : {"servers", "keys", "credentials", "templates"}) {
            auto it = doc.find(list);
            if (it == doc.end()) continue;
            if (!it->is_array()) store_like = false;
            any_list = true;
        }
        store_like = store_like && any_list;
    }
    if (!store_like || !normalise_document(doc)) throw MethodError(kNotABackupText);
    return doc;
}

}  // namespace trelvik::backend::backup
