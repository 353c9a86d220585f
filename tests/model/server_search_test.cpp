/*
 * Checks the one folded text a server is searched by: its own text members, then the address
 * forms, services, notes and repositories, joined by blanks. Non-text members are skipped, whereas
 * an empty text still takes up a place and so leaves a double blank.
 */
#include "model/server_search.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using json = trelvik::Json;

TEST(ServerSearchText, JoinsFieldsAddressFormsServicesNotesAndRepositories) {
    // The host contains colons, so the last address form puts it in brackets. The archived note
    // and the archived repository add none of their text, not even the attachment name
    // "geheim.txt".
    const json server = {
        {"name", "Web"},
        {"host", "fe80::1"},
        {"user", "Root"},
        {"port", 22},
        {"os", ""},
        {"role", 5},
        {"services", {"nginx", 80, "Süd"}},
        {"notes",
         {{{"title", "Wartung"}, {"text", "Neustart"}, {"attachments", {{{"name", "plan.pdf"}}, 3}}},
          {{"title", "alt"}, {"archived", true}, {"attachments", {{{"name", "geheim.txt"}}}}}}},
        {"repositories",
         {{{"remote", "git@x:r.git"}, {"branch", "main"}}, {{"remote", "old.git"}, {"archived", true}}}}};
    // "os" is an empty string and keeps its place; "role" is not a string and leaves none.
    EXPECT_EQ(server_search_text(server),
              "web fe80::1 root  22 fe80::1:22 root@fe80::1:22 root@[fe80::1]:22 nginx sued"
              " wartung neustart plan.pdf  git@x:r.git main");
}

TEST(ServerSearchText, PortOnlyAsNonNegativeInteger) {
    const struct {
        json port;
        bool forms;
    } cases[] = {{22, true}, {0, true}, {"22", false}, {-1, false}, {22.0, false}, {22.5, false}, {nullptr, false}};
    // 22.0 is refused although it is whole, because it is stored as a floating-point number. The
    // search for "h:0" is there for port 0.
    for (const auto& c : cases) {
        const std::string text = server_search_text({{"host", "h"}, {"port", c.port}});
        EXPECT_EQ(text.find("h:22") != std::string::npos || text.find("h:0") != std::string::npos, c.forms)
            << c.port.dump() << " -> " << text;
    }
    // No user: the user forms still appear, with nothing before the "@".
    EXPECT_EQ(server_search_text({{"host", "h"}, {"port", 22}}), "h 22 h:22 @h:22 @h:22");
}

TEST(ServerSearchText, NotAnObjectIsEmpty) {
    for (const json& value : {json(nullptr), json("web"), json::array({"web"}), json(3)})
        EXPECT_EQ(server_search_text(value), "");
}

TEST(ServerSearchText, ElementWithoutFieldsLeavesItsBlank) {
    // The empty note adds an empty piece between two separators: "a", blank, nothing, blank,
    // "ueber".
    EXPECT_EQ(server_search_text({{"name", "a"}, {"notes", {json::object(), {{"title", "Über"}}}}}), "a  ueber");
}

}  // namespace
}  // namespace trelvik
