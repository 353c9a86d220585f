// The pieces the documentation, Git, maintenance and templates pages are built
// from. Each labelled piece records itself in the access tree under the id it is
// given, so that the window tests find it by role and label.
#pragma once

#include <string>
#include <string_view>

#include <imgui.h>
#include "lib/json/json.hpp"

namespace trelvik {

// Other folders name their own page parts alike; these keep to this folder.
inline namespace notes_pages {

// The widget scope of one record's row: its "id" text, and its position besides
// when the id is not a text, so that two rows never share a widget id.
class RecordScope {
public:
    RecordScope(const trelvik::Json& record, std::size_t index);
    ~RecordScope();
    RecordScope(const RecordScope&) = delete;
    RecordScope& operator=(const RecordScope&) = delete;

private:
    bool indexed_ = false;
};

// A label in the strong text colour (the body text), or in the muted colour.
void strong_label(std::string_view text);
void weak_label(std::string_view text);
// A label in the given colour.
void coloured_label(std::string_view text, ImU32 colour);
// A label in the monospace text style.
void monospace_label(std::string_view text);

// A text in the accent colour that acts as a button; true when clicked.
bool link_button(const char* id, std::string_view label);
// A button in the small text style; `access_label` names it in the access tree
// when the visible text alone does not say what it acts on.
bool small_button(const char* id, std::string_view label, std::string_view access_label = {});
// An ordinary button.
bool page_button(const char* id, std::string_view label);

// A one-line search field as wide as the available space; the hint is also its
// accessible name unless `access_label` is given.
void search_field(const char* id, const char* hint, std::string& text, std::string_view access_label = {});

// Lays the items of one row side by side and continues on the next line when the
// next item would run past the right edge. Call `next` with the item's width
// before each item.
class WrappingRow {
public:
    WrappingRow();
    void next(float width);
    // The width a button with this text takes.
    static float button_width(std::string_view label);
    static float text_width(std::string_view text);

private:
    float right_edge_;
    bool first_ = true;
};

}  // namespace notes_pages
}  // namespace trelvik
