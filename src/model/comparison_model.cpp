/*
 * Turns the JSON of a comparison into what is shown and sent: labels, shortened values, the list
 * being paged and the parameters of follow-up requests. comparison_list settles whether entries or
 * conflicts are paged and records the matching JSON member names, which comparison_page_params
 * then uses without deciding again. Choices go out either in chunks that carry the comparisonId or
 * all at once through resolve_params_without_id. No state is kept between calls.
 */
#include "model/comparison_model.hpp"

#include <utility>

#include "model/json_helpers.hpp"

namespace trelvik {

namespace {

// Byte length of the first `limit` characters of UTF-8 text, or npos when the
// text has no more than `limit` characters. Continuation bytes do not count.
std::size_t cut_after_characters(std::string_view text, std::size_t limit) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx. For "äb" (C3 A4 62) and limit 1, C3 is
        // counted, A4 skipped, and the cut falls at index 2, before the "b".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // Tested before counting, so the cut is reported only when one more character begins; text
        // of exactly the limit stays whole.
        if (characters == limit) return i;
        ++characters;
    }
    return std::string_view::npos;
}

}  // namespace

std::string_view collection_label(std::string_view collection) {
    if (collection == "keys") return "Schlüssel";
    if (collection == "servers") return "Server";
    if (collection == "templates") return "Vorlage";
    if (collection == "credentials") return "Zugang";
    if (collection == "attachments") return "Anhang";
    if (collection == "privateKeys") return "Privater Schlüssel";
    return "Eintrag";
}

std::string comparison_field_label(std::string_view path) {
    static constexpr std::pair<std::string_view, std::string_view> exact[] = {
        {"os", "Betriebssystem"},
        {"pem", "Privates Schlüsselmaterial"},
        {"passphrase", "Privates Schlüsselmaterial"},
        {"host", "Adresse"},
        {"user", "Benutzer"},
        {"owner", "Verantwortlich"},
        {"keyId", "Schlüsselzuordnung"},
        {"secret", "Geheimnis"},
        {"purpose", "Zweck"},
        {"project", "Sammlung"},
        {"network", "Netzwerk"},
        {"content", "Anhangsinhalt"},
        {"history", "Verlauf"},
        {"services", "Dienste"},
        {"vnc.host", "VNC-Zieladresse"},
        {"vnc.port", "VNC-Port"},
        {"vnc.gatewayId", "SSH-Gateway"},
        {"vnc.credentialId", "VNC-Zugang"},
    };
    // Whole paths are compared, so "vnc.host" does not fall under "host".
    for (const auto& [known, label] : exact)
        if (path == known) return std::string(label);
    if (path.starts_with("notes[")) {
        // The specific endings come before the general label: "notes[2].text" is "Notiztext", a
        // bare "notes[2]" is "Notiz".
        if (path.ends_with(".text")) return "Notiztext";
        if (path.ends_with(".title")) return "Notiztitel";
        return "Notiz";
    }
    if (path.starts_with("repositories[")) return "Git-Repository";
    if (path.starts_with("reminders[")) return "Termin";
    // An unknown path is shown as it is, so the field can still be told apart.
    return std::string(path);
}

std::string_view comparison_side_label(std::string_view side) {
    if (side == "before") return "Vorher";
    if (side == "mine") return "Mein Entwurf";
    return "Gemeinsamer Stand";
}

std::string comparison_value_text(const trelvik::Json* value) {
    if (value == nullptr || value->is_null()) return "Nicht vorhanden";
    // Strings are shown without JSON quotes; other values are dumped with an indent of 2. The
    // replace handler substitutes invalid UTF-8, where the default one would throw.
    std::string text = value->is_string() ? value->get<std::string>()
                                          : value->dump(2, ' ', false, trelvik::Json::error_handler_t::replace);
    const std::size_t cut = cut_after_characters(text, kValueTextLimit);
    if (cut != std::string_view::npos) {
        // The cut lies on a character boundary, so no character is split. The notice is added
        // afterwards and does not count towards the limit.
        text.resize(cut);
        text += "\n\u2026 Anzeige gekürzt";
    }
    return text;
}

std::optional<std::uint64_t> unsigned_member(const trelvik::Json& record, std::string_view name) {
    const trelvik::Json& value = json_member_or_null(record, name);
    // The JSON library stores parsed non-negative integers as unsigned but values built from a
    // signed int as signed, so both are accepted. -1 and 3.0 yield nothing.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
    return std::nullopt;
}

namespace {

std::uint64_t array_length(const trelvik::Json& record, std::string_view name) {
    const trelvik::Json& list = json_member_or_null(record, name);
    return list.is_array() ? list.size() : 0;
}

}  // namespace

std::uint64_t conflicts_total(const trelvik::Json& comparison) {
    // The stated total can exceed the conflicts present in this page; the array length stands in
    // only when no valid total is given.
    return unsigned_member(comparison, "conflictsTotal").value_or(array_length(comparison, "conflicts"));
}

std::string ComparisonList::pager_text() const {
    // The offset counts from 0, the display from 1: offset 50 with 25 shown of 120 reads "51–75
    // von 120".
    return std::string(label) + ": " + std::to_string(offset + 1) + "\u2013" + std::to_string(offset + shown) +
           " von " + std::to_string(total);
}

ComparisonList comparison_list(const trelvik::Json& comparison, bool show_entries) {
    ComparisonList list;
    // With no conflicts the entries are listed even if they were not asked for.
    list.entries = show_entries || conflicts_total(comparison) == 0;
    if (list.entries) {
        list.array_key = "entries";
        list.offset_key = "entryOffset";
        list.label = "Geänderte Einträge";
        list.page_size = kEntryPageSize;
    } else {
        list.array_key = "conflicts";
        list.offset_key = "conflictOffset";
        list.label = "Widersprüche";
        list.page_size = kConflictPageSize;
    }
    list.shown = array_length(comparison, list.array_key);
    // Lacking a valid total, the page at hand counts as the whole list.
    list.total = unsigned_member(comparison, list.entries ? "entriesTotal" : "conflictsTotal").value_or(list.shown);
    list.offset = unsigned_member(comparison, list.offset_key).value_or(0);
    return list;
}

trelvik::Json comparison_page_params(const trelvik::Json& comparison, const ComparisonList& list,
                                     std::uint64_t offset) {
    trelvik::Json params = {
        {"comparisonId", json_member_or_null(comparison, "comparisonId")},
        {"entryOffset", unsigned_member(comparison, "entryOffset").value_or(0)},
        {"conflictOffset", unsigned_member(comparison, "conflictOffset").value_or(0)},
    };
    // Replaces the offset of the paged list only, so the other keeps its place: at entries 50 and
    // conflicts 10, moving the conflicts to 20 sends 50 and 20.
    params[std::string(list.offset_key)] = offset;
    return params;
}

std::size_t decided_count(const std::map<std::string, std::string>& choices) {
    std::size_t decided = 0;
    for (const auto& [key, choice] : choices)
        if (choice == "mine" || choice == "theirs") ++decided;
    return decided;
}

bool can_resolve(const trelvik::Json& context) {
    const trelvik::Json& role = json_member_or_null(context, "role");
    const trelvik::Json& connection = json_member_or_null(context, "connection");
    // Just these two exact values block; a missing or non-text member does not.
    return !(role.is_string() && role.get_ref<const std::string&>() == "reader") &&
           !(connection.is_string() && connection.get_ref<const std::string&>() == "revoked");
}

std::vector<trelvik::Json> choice_chunks(const trelvik::Json& comparison_id,
                                         const std::map<std::string, std::string>& choices) {
    std::vector<trelvik::Json> chunks;
    trelvik::Json chunk = trelvik::Json::object();
    for (const auto& [key, choice] : choices) {  // std::map: ascending byte order of the keys
        chunk[key] = choice;
        if (chunk.size() == kChoiceChunkSize) {
            chunks.push_back({{"comparisonId", comparison_id}, {"choices", std::move(chunk)}});
            // The old chunk was moved from, so it needs a fresh object before the next key.
            chunk = trelvik::Json::object();
        }
    }
    // Sends the remainder: with a chunk size of 2, five choices give 2, 2 and 1. An exact multiple
    // adds no empty chunk, and no choices give no chunks.
    if (!chunk.empty()) chunks.push_back({{"comparisonId", comparison_id}, {"choices", std::move(chunk)}});
    return chunks;
}

trelvik::Json resolve_params_without_id(const trelvik::Json& comparison,
                                        const std::map<std::string, std::string>& choices) {
    trelvik::Json all = trelvik::Json::object();
    for (const auto& [key, choice] : choices) all[key] = choice;
    // The comparison's currentRevision is sent as remoteRevision. confirmed is set
    // unconditionally, so obtaining the confirmation is up to the caller.
    return {{"pendingId", json_member_or_null(comparison, "pendingId")},
            {"remoteRevision", json_member_or_null(comparison, "currentRevision")},
            {"choices", std::move(all)},
            {"confirmed", true}};
}

std::string comparison_reader_label(const trelvik::Json& record) {
    // Collection "keys", title "Deploy" and field "purpose" read "Schlüssel · Deploy · Zweck"; an
    // empty field drops the last part.
    std::string label =
        std::string(collection_label(json_str_or_empty(record, "collection"))) + " · " + json_string(record, "title");
    const std::string_view field = json_str_or_empty(record, "field");
    if (!field.empty()) label += " · " + comparison_field_label(field);
    return label;
}

bool section_has_next(const trelvik::Json& section) {
    const std::optional<std::uint64_t> next = unsigned_member(section, "nextOffset");
    const std::optional<std::uint64_t> total = unsigned_member(section, "totalLength");
    // Both numbers must be valid, and a next offset equal to the total means the end is reached.
    return next && total && *next < *total;
}

}  // namespace trelvik
