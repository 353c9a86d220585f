#pragma once
// Requests to a team service. HTTPS everywhere but on this device: plain HTTP is
// accepted only for a loopback address, as the service itself allows.
#include <optional>
#include <string>
#include <string_view>

#include "backend/json.hpp"

namespace trelvik::backend::team {

// nullopt when the address is acceptable, else the German reason.
std::optional<std::string> address_problem(std::string_view address);

struct ServiceReply {
    int status = 0;  // 0: the service was not reached
    Json body;       // the service's JSON answer (an object)
    bool ok() const { return status >= 200 && status < 300; }
    std::string code() const;   // the service's error code, "" when none
    std::string error() const;  // the German text to show
};

class TeamClient {
public:
    explicit TeamClient(std::string address) : address_(std::move(address)) {}
    ServiceReply call(std::string_view verb, const std::string& path, const Json* body = nullptr,
                      std::string_view bearer = {}) const;

private:
    std::string address_;
};

inline constexpr std::string_view kUnreachableText =
    "Der Teamdienst ist nicht erreichbar. Adresse und Verbindung prüfen; Änderungen bleiben als Entwurf erhalten.";

}  // namespace trelvik::backend::team
