// A server's documentation: the notes of its record, each with attachments. Which
// notes the documentation tab lists and in which order, the newest note, the
// short preview of a note's text and how an attachment's size reads. The
// functions borrow from the current state and keep nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/json/json.hpp"

#include "model/server_page_texts.hpp"  // is_archived: only the JSON value true counts
#include "model/view_state.hpp"

namespace trelvik {

// The newest note that is not archived: the greatest "date" text, the one stored
// last among equal dates. Null when there is none.
const trelvik::Json* newest_note(const trelvik::Json& server);

// The start of `text` a collapsed note shows: at most 300 characters and at
// most three lines. The caller compares its length with the text's.
std::string_view note_preview(std::string_view text);

// True when every token occurs in the folded title, text, date and attachment names.
bool note_matches_search(const std::vector<std::string>& tokens, const trelvik::Json& note);

// The notes the documentation tab lists, newest date first; among equal dates the
// note stored later first.
std::vector<const trelvik::Json*> filtered_notes(const DocumentationView& view, const trelvik::Json& notes);

// True when `notes` holds at least one note and every one is archived.
bool every_note_archived(const trelvik::Json& notes);

// "1023 B", "2 KiB" (rounded up); empty when "size" is not an unsigned integer.
std::string attachment_size_text(const trelvik::Json& attachment);

}  // namespace trelvik
