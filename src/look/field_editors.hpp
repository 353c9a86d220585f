// One form field as a row of the form dialog: where its label stands, the editor
// of its kind and its hint; the disclosure toggle of the advanced fields and of
// the password generator; the generator's length and character classes.
#pragma once

#include <string_view>

#include "model/forms.hpp"

namespace trelvik {

// Where a field's label stands at an available row width: beside the editor in a
// column of min(0.31 w, 186) points from 472 points on, above it otherwise and
// always for a multi-line field.
struct FieldLayout {
    bool stacked = true;
    float label_width = 0;  // the label column when not stacked
};
FieldLayout field_layout(FieldKind kind, float available_width);

// The closed face of a choice: the label of the first option holding the value,
// else "Bitte wählen".
std::string_view select_face(const FormField& field);

// One field row: a checkbox, or the label and the editor as field_layout places
// them. Edits the field's value in place.
void field_row(FormField& field);
// The editor of one field as wide as the available space, and its hint below it.
void field_widget(FormField& field);

// A button with a chevron (right while closed, down while open) and the text; a
// click flips `flag`. True when clicked.
bool disclosure_toggle(const char* text, bool& flag);

// The generator's length (8 to 256) and its four character classes; drawn
// disabled when `enabled` is false.
void password_generator_options(PasswordGeneratorOptions& generator, bool enabled);

}  // namespace trelvik
