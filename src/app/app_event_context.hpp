// What the event pump decides about one event before any handler runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.hpp"

namespace trelvik {

struct App::EventContext {
    bool form_open = false;     // a form was open when the event was taken up
    bool answers_form = false;  // and the event's client request id is its id
    std::optional<std::uint64_t> request_id;
};

// The info line after a success without handling of its own.
std::string generic_success_message(std::string_view method, const nlohmann::json& result);

}  // namespace trelvik
