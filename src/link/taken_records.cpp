// Filling the places that the reader left for records found in the texts handed back.
#include <string_view>

#include "link/wire.hpp"

namespace trelvik::wire {
namespace {

using json = trelvik::Json;

// The node of old record `k` when it is still the record its text was read into.
json* old_record(json* before, const RecordTexts::List* old_list, std::size_t k) {
    if (before == nullptr || old_list == nullptr || k >= old_list->records.size()) return nullptr;
    auto it = before->find(old_list->member);
    // Identity is checked by address, level by level (list value, element vector, record map),
    // without comparing contents. Any mismatch gives null, and the caller then parses the record's
    // own text.
    if (it == before->end() || &*it != old_list->node || !it->is_array()) return nullptr;
    auto& items = it->get_ref<json::array_t&>();
    if (&items != old_list->items || items.size() != old_list->records.size()) return nullptr;
    json& node = items[k];
    if (!node.is_object() || node.get_ptr<const json::object_t*>() != old_list->records[k].node) return nullptr;
    return &node;
}

}  // namespace

bool fill_taken_records(json& result, RecordTexts& texts, json* before, const RecordTexts* before_texts) {
    if (texts.unfilled == 0) return true;
    // Serial 0 means no texts were given, so it must not match a `taken_from_texts` that is also
    // 0.
    const bool from_before = before != nullptr && before_texts != nullptr && before_texts->serial != 0 &&
                             before_texts->serial == texts.taken_from_texts &&
                             before->get_ptr<const json::object_t*>() == before_texts->root;
    bool complete = true;
    for (auto& list : texts.lists) {
        auto it = result.find(list.member);
        // Leaves `unfilled` as it was, unlike a single unreadable record, which only clears
        // `complete` and lets the others be filled.
        if (it == result.end() || &*it != list.node || !it->is_array()) return false;
        auto& items = it->get_ref<json::array_t&>();
        if (&items != list.items || items.size() != list.records.size()) return false;
        const RecordTexts::List* old_list = from_before ? before_texts->list(list.member) : nullptr;
        for (std::size_t i = 0; i < items.size(); ++i) {
            auto& record = list.records[i];
            if (record.taken_from == RecordTexts::kNotTaken || record.length == 0 || !items[i].is_null()) continue;
            if (json* node = old_record(before, old_list, record.taken_from)) {
                // The move leaves a null in the old tree. If two records name old record 5, the
                // first gets its node; for the second, old_record finds no object and the text is
                // parsed instead.
                items[i] = std::move(*node);
            } else {
                // The text was read once already, byte for byte, as a record of a list.
                if (record.offset > texts.line.size() || record.length > texts.line.size() - record.offset) {
                    complete = false;
                    continue;
                }
                const std::string_view text(texts.line.data() + record.offset, record.length);
                auto value = parse_padded_line(text);
                if (!value || !value->is_object()) {
                    complete = false;
                    continue;
                }
                items[i] = std::move(*value);
            }
            // Keeps the texts matching this tree, so that it can serve as `before` for a later
            // reply.
            record.node = items[i].get_ptr<const json::object_t*>();
        }
    }
    texts.unfilled = 0;
    texts.taken_from_texts = 0;
    return complete;
}

}  // namespace trelvik::wire
