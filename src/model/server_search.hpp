// The one text a server record is searched by: every field a user might type
// in the directory's search, folded once when the list is built so that each
// keystroke only runs substring tests.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "lib/json/json.hpp"

namespace trelvik {

// The members of a server record that the directory reads, in byte order of
// their names, so that one walk over the record finds them all.
enum ServerMember : std::size_t {
    MemberArchived,
    MemberEnvironment,
    MemberFavorite,
    MemberHost,
    MemberId,
    MemberName,
    MemberNetwork,
    MemberNotes,
    MemberOs,
    MemberOwner,
    MemberPort,
    MemberProject,
    MemberProtocol,
    MemberPurpose,
    MemberRepositories,
    MemberRole,
    MemberServices,
    MemberUser,
    kServerMemberCount
};
using ServerMembers = std::array<const trelvik::Json*, kServerMemberCount>;
ServerMembers server_members(const trelvik::Json& server);

// Folded with normalize_search_text. A record that is not an object gives the
// empty text; archived notes and repositories contribute nothing.
std::string server_search_text(const trelvik::Json& server);
// The same from the record's members found before.
std::string server_search_text(const trelvik::Json& server, const ServerMembers& members);

// Looks up several members in one walk over the object (its members are kept in
// byte order): out[i] is the member named names[i], or nullptr. `names` must be
// in byte order; `out` has room for as many.
void sorted_members(const trelvik::Json& record, std::span<const std::string_view> names,
                    std::span<const trelvik::Json*> out);

}  // namespace trelvik
