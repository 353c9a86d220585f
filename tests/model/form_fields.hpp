#pragma once

#include <stdexcept>
#include <string>

#include "model/forms.hpp"

namespace trelvik::testing {

// The form's field with this key; a missing field fails the test that asks for it.
inline const FormField& field(const Form& form, const std::string& key) {
    if (const FormField* found = find_field(form.fields, key)) return *found;
    throw std::runtime_error("no field " + key);
}
inline FormField& field(Form& form, const std::string& key) {
    return const_cast<FormField&>(field(static_cast<const Form&>(form), key));
}

}  // namespace trelvik::testing
