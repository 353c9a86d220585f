// Notes of a server and their attachments. Attachment contents live in the store
// ("attachmentData", Base64), apart from the note records the application reads.
#include <filesystem>

#include "backend/files/user_files.hpp"
#include "backend/methods/lookup.hpp"
#include "backend/methods/params.hpp"
#include "backend/records/records.hpp"
#include "backend/methods/handlers.hpp"
#include "backend/service/method_registry.hpp"
#include "backend/store/document.hpp"
#include "lib/base64/base64.hpp"

namespace trelvik::backend {

namespace {

constexpr std::size_t kMaxAttachmentBytes = 20 * 1024 * 1024;

// The note that holds the attachment: attachment ids are unique in the store.
struct AttachmentPlace {
    Json server_id, note_id;
};
AttachmentPlace find_attachment(const MethodContext& ctx, const Json& id) {
    for (const auto& server : ctx.doc().at("servers")) {
        const Json* notes = member(server, "notes");
        if (notes == nullptr || !notes->is_array()) continue;
        for (const auto& note : *notes) {
            const Json* list = member(note, "attachments");
            if (list != nullptr && find_record(*list, id) != nullptr) return {server.at("id"), note.at("id")};
        }
    }
    throw MethodError("Anhang nicht gefunden. Er wurde möglicherweise entfernt.");
}

}  // namespace

namespace handlers {

Json save_note(MethodContext& ctx, const Json& args) {
    const Json& server_id = params::any(args, "serverId");
    const Json& in = params::object(args, "note");
    // The note's other methods own its date, archive flag and attachments; an edit
    // form sends them back as they were.
    Json fields = lookup::members_except(in, {"id", "date", "archived", "attachments"});
    fields["title"] = to_text(params::nonblank(in, "title", "einen Titel"));
    fields["text"] = to_text(params::text_or_empty(in, "text"));
    lookup::existing(ctx, "servers", server_id);
    lookup::save_nested(ctx, server_id, "notes", "note", in, std::move(fields),
                        {{"date", to_text(ctx.today())}, {"archived", false}, {"attachments", Json::array()}});
    return nullptr;
}

Json archive_note(MethodContext& ctx, const Json& args) {
    const Json& id = params::any(args, "id");
    Json& note = lookup::nested_for_change(ctx, params::any(args, "serverId"), "notes", "note", id);
    note["archived"] = !is_true(note, "archived");
    ctx.touch(record_key("note", id));
    return nullptr;
}

Json attach(MethodContext& ctx, const Json& args) {
    const Json& note_id = params::any(args, "note");
    const Json& server_id = params::any(args, "serverId");
    std::string path = params::path(args, "path");
    lookup::nested(ctx, server_id, "notes", note_id);
    ctx.check_fresh(record_key("note", note_id));
    secure::SecureBytes content = read_user_file(path, kMaxAttachmentBytes);
    std::string name = std::filesystem::path(path).filename().string();
    Json id = to_text(new_record_id());
    Json& note = lookup::nested_for_change(ctx, server_id, "notes", "note", note_id);
    if (!note["attachments"].is_array()) note["attachments"] = Json::array();
    note["attachments"].push_back(Json{{"id", id}, {"name", to_text(name)}, {"size", content.size()}});
    auto encoded = base64::encode_secure(content);
    ctx.put("attachmentData", id.get_ref<const JsonText&>(), to_text(encoded.view()));
    ctx.touch(record_key("note", note_id));
    ctx.touch(record_key("attachment", id));
    return nullptr;
}

Json remove_attachment(MethodContext& ctx, const Json& args) {
    const Json& id = params::any(args, "id");
    params::require_confirmed(args);
    AttachmentPlace place = find_attachment(ctx, id);
    // The attachment is the record this changes; other attachments added to the note
    // meanwhile do not make the removal stale.
    ctx.check_fresh(record_key("attachment", id));
    Json& server = ctx.change_record("servers", place.server_id);
    Json& note = *find_record(server["notes"], place.note_id);
    erase_record(note["attachments"], id);
    if (id.is_string()) ctx.drop("attachmentData", id.get_ref<const JsonText&>());
    ctx.touch(record_key("note", place.note_id));
    ctx.touch(record_key("attachment", id));
    return nullptr;
}

Json export_attachment(MethodContext& ctx, const Json& args) {
    const Json& id = params::any(args, "id");
    std::string path = params::path(args, "path");
    find_attachment(ctx, id);
    const Json* data = id.is_string() ? member(ctx.doc().at("attachmentData"), id.get_ref<const JsonText&>()) : nullptr;
    auto content = data && data->is_string() ? base64::decode(data->get_ref<const JsonText&>()) : std::nullopt;
    if (!content) throw MethodError("Der Inhalt dieses Anhangs fehlt im Tresor.");
    // Attachments may hold anything, secrets included: only the owner may read the copy.
    write_user_file(path, *content, 0600);
    return nullptr;
}

}  // namespace handlers

}  // namespace trelvik::backend
