#pragma once
// Requests to a team service. HTTPS everywhere but on this device: plain HTTP is
// accepted only for a loopback address, as the service itself allows.
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "backend/json.hpp"

namespace trelvik::backend::team {

// nullopt when the address is acceptable, else the German reason.
std::optional<std::string> address_problem(std::string_view address);

// The largest answer read from the service: the largest request body the service takes
// (256 MiB, which bounds the store document it keeps and hands out again) and 16 MiB
// for what is around the document (members, invitations, names). A longer answer cannot
// come from a sound service; the call ends at the bound instead of holding it.
inline constexpr std::size_t kMaxAnswerBytes = (256u << 20) + (16u << 20);

struct ServiceReply {
    int status = 0;       // 0: the service was not reached, or the call was ended here
    Json body;            // the service's JSON answer (an object)
    std::string failure;  // why the call was ended here (too long an answer, a lock), German
    bool ok() const { return status >= 200 && status < 300; }
    std::string code() const;   // the service's error code, "" when none
    std::string error() const;  // the German text to show
};

class TeamClient {
public:
    // `stop`: the session of the store; its lock ends a call in flight.
    explicit TeamClient(std::string address, std::stop_token stop = {})
        : address_(std::move(address)), stop_(std::move(stop)) {}
    ServiceReply call(std::string_view verb, const std::string& path, const Json* body = nullptr,
                      std::string_view bearer = {}) const;

private:
    std::string address_;
    std::stop_token stop_;
};

inline constexpr std::string_view kAnswerTooLargeText =
    "Die Antwort des Teamdienstes ist zu groß (mehr als 272 MiB) und wurde abgebrochen. Es wurde nichts übernommen.";
inline constexpr std::string_view kCallStoppedText =
    "Trelvik Pro wurde gesperrt; die Anfrage an den Teamdienst wurde abgebrochen.";
inline constexpr std::string_view kUnreachableText =
    "Der Teamdienst ist nicht erreichbar. Adresse und Verbindung prüfen; Änderungen bleiben als Entwurf erhalten.";

}  // namespace trelvik::backend::team
