/*
 * Chooses which of a server's notes are shown and in what order, and derives their preview and
 * size texts. A DocumentationView holds the filters and the expanded note for one server at a
 * time; sync_server resets it when the server changes, and filtered_notes reads it. The note
 * pointers returned here point into the caller's JSON and last only while that is unchanged. Dates
 * are compared as plain text, which is chronological for fixed-width, year-first dates.
 */
#include "model/notes.hpp"

#include <algorithm>

#include "model/json_helpers.hpp"
#include "model/search.hpp"

namespace trelvik {

namespace {

bool byte_less(std::string_view a, std::string_view b) {
    // The casts matter where char is signed: a UTF-8 byte such as 0xC3 would otherwise sort before
    // "A".
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

bool has_attachments(const trelvik::Json& note) {
    const trelvik::Json* attachments = json_member(note, "attachments");
    return attachments && attachments->is_array() && !attachments->empty();
}

}  // namespace

void DocumentationView::sync_server(const trelvik::Json& server) {
    const trelvik::Json* id = json_member(server, "id");
    // Keeps the user's filters while the same server is shown. A server without a text id does not
    // pass this test, so the view is reset on every call.
    if (id && id->is_string() && id->get_ref<const std::string&>() == server_id) return;
    *this = DocumentationView{};
    server_id = json_string(server, "id");
}

void DocumentationView::open_note(const trelvik::Json& server, const trelvik::Json* note) {
    // Must come first, since a change of server resets the whole view and would wipe the values
    // set below.
    sync_server(server);
    note_search.clear();
    with_attachments = false;
    show_archive = note == nullptr;
    if (note) expanded_note = json_string(*note, "id");
    else expanded_note.reset();
}

const trelvik::Json* newest_note(const trelvik::Json& server) {
    const trelvik::Json* notes = json_member(server, "notes");
    if (!notes || !notes->is_array()) return nullptr;
    const trelvik::Json* newest = nullptr;
    for (const trelvik::Json& note : *notes) {
        if (is_archived(note)) continue;
        // "Not less" lets a later note win a tie: of two notes dated "2024-03-07" the second is
        // returned, the same one filtered_notes puts first. Undated notes read as the empty text
        // and lose to any dated one.
        if (!newest || !byte_less(json_str_or_empty(note, "date"), json_str_or_empty(*newest, "date"))) newest = &note;
    }
    return newest;
}

// Cuts before the 301st character or the third line break, whichever comes first, so four short
// lines become the first three without a trailing break. Cuts fall on the start of a character and
// do not split a UTF-8 sequence. The result is a view into `text`.
std::string_view note_preview(std::string_view text) {
    constexpr int kMaxCharacters = 300;
    constexpr int kMaxLineBreaks = 2;
    int characters = 0;
    int line_breaks = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A character starts at every byte that does not continue a UTF-8 sequence.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (characters == kMaxCharacters) return text.substr(0, i);
        if (text[i] == '\n') {
            if (line_breaks == kMaxLineBreaks) return text.substr(0, i);
            ++line_breaks;
        }
        ++characters;
    }
    return text;
}

// Every token must occur somewhere, but they may be spread over the title, text, date and
// attachment names. Only the note's text is normalized here, so the tokens must already be in that
// form.
bool note_matches_search(const std::vector<std::string>& tokens, const trelvik::Json& note) {
    if (tokens.empty()) return true;
    std::string text;
    bool first = true;
    for (const std::string_view name : {"title", "text", "date"}) {
        const trelvik::Json* member = json_member(note, name);
        if (!member || !member->is_string()) continue;
        if (!first) text.push_back(' ');
        text += member->get_ref<const std::string&>();
        first = false;
    }
    if (const trelvik::Json* attachments = json_member(note, "attachments"); attachments && attachments->is_array()) {
        for (const trelvik::Json& attachment : *attachments) {
            text.push_back(' ');
            text += json_str_or_empty(attachment, "name");
        }
    }
    const std::string folded = normalize_search_text(text);
    return std::all_of(tokens.begin(), tokens.end(),
                       [&](const std::string& token) { return folded.find(token) != std::string::npos; });
}

std::vector<const trelvik::Json*> filtered_notes(const DocumentationView& view, const trelvik::Json& notes) {
    std::vector<const trelvik::Json*> shown;
    if (!notes.is_array()) return shown;
    const std::vector<std::string> tokens = search_tokens(view.note_search);
    // Walking backwards and then sorting stably puts the later stored of two notes with the same
    // date first.
    for (auto it = notes.rbegin(); it != notes.rend(); ++it) {
        const trelvik::Json& note = *it;
        if (!view.show_archive && is_archived(note)) continue;
        if (view.with_attachments && !has_attachments(note)) continue;
        if (!note_matches_search(tokens, note)) continue;
        shown.push_back(&note);
    }
    std::stable_sort(shown.begin(), shown.end(), [](const trelvik::Json* a, const trelvik::Json* b) {
        // The swapped arguments sort the newest date to the front.
        return byte_less(json_str_or_empty(*b, "date"), json_str_or_empty(*a, "date"));
    });
    return shown;
}

bool every_note_archived(const trelvik::Json& notes) {
    // The check for an empty list is needed because all_of is true for one.
    return notes.is_array() && !notes.empty() &&
           std::all_of(notes.begin(), notes.end(), [](const trelvik::Json& note) { return is_archived(note); });
}

std::string attachment_size_text(const trelvik::Json& attachment) {
    const trelvik::Json* size = json_member(attachment, "size");
    if (!size || !size->is_number_integer()) return {};
    // The sign is tested only for signed values: an unsigned one above the int64 range could look
    // negative after the conversion.
    if (!size->is_number_unsigned() && size->get<std::int64_t>() < 0) return {};
    const auto bytes = size->get<std::uint64_t>();
    if (bytes < 1024) return std::to_string(bytes) + " B";
    // Rounds up: 1025 bytes give 2 KiB, 2048 also give 2. Adding the remainder test to the
    // quotient avoids the overflow that adding 1023 first could cause near the top of the range.
    return std::to_string(bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0)) + " KiB";
}

}  // namespace trelvik
