/*
 * Checks the functions that turn a width, a page or a server record into layout flags, labels,
 * fact rows and small forms. They are plain functions from input to result and share no state, so
 * the tests can run in any order. Record members count only with the right type, so odd values
 * appear beside the normal ones.
 */
#include "model/server_page_texts.hpp"

#include <gtest/gtest.h>

namespace trelvik {
namespace {

using json = trelvik::Json;

TEST(ServerPageTexts, HeaderLayoutAtTheThresholds) {
    const struct {
        float width;
        // Both limits are inclusive at the lower end: 670 is no longer narrow and 920 is already
        // side by side. From 670 to 919 neither flag is set.
        bool narrow, side_by_side;
    } cases[] = {{669, true, false}, {670, false, false}, {919, false, false}, {920, false, true}};
    for (const auto& c : cases) {
        const HeaderLayout layout = header_layout(c.width);
        EXPECT_EQ(layout.narrow, c.narrow) << c.width;
        EXPECT_EQ(layout.side_by_side, c.side_by_side) << c.width;
    }
}

TEST(ServerPageTexts, SectionsAndLabels) {
    // The console and the viewer highlight Connections, while Keys highlights itself.
    EXPECT_EQ(highlighted_section(Page::SshConsole), Page::Connections);
    EXPECT_EQ(highlighted_section(Page::VncViewer), Page::Connections);
    EXPECT_EQ(highlighted_section(Page::Keys), Page::Keys);
    EXPECT_EQ(more_sections_label(Page::AiGrants), "KI-Freigaben");
    EXPECT_EQ(more_sections_label(Page::History), "Verlauf");
    // Documentation and SshConsole both fall back to the general label, unlike the two pages above
    // that show their own name.
    EXPECT_EQ(more_sections_label(Page::Documentation), "Weitere Bereiche");
    EXPECT_EQ(more_sections_label(Page::SshConsole), "Weitere Bereiche");

    const struct {
        bool connected;
        // readiness picks the label only while there is no connection. With connected true, even
        // readiness 0 gives the label for opening the session.
        std::uint8_t readiness;
        std::string_view label;
    } ssh[] = {{true, 0, "SSH-Sitzung öffnen"},
               {false, 0, "SSH-Benutzer eintragen"},
               {false, 1, "SSH-Schlüssel einrichten"},
               {false, 2, "Hostschlüssel prüfen"},
               {false, 3, "SSH verbinden"}};
    for (const auto& c : ssh) EXPECT_EQ(ssh_action_label(c.connected, c.readiness), c.label);

    EXPECT_EQ(favorite_label({{"favorite", true}}), "Aus Favoriten entfernen");
    // Only a real boolean true counts; the text "true" here and the number 1 below read as not
    // set.
    EXPECT_EQ(favorite_label({{"favorite", "true"}}), "Zu Favoriten hinzufügen");
    EXPECT_EQ(favorite_label(json::object()), "Zu Favoriten hinzufügen");
    EXPECT_EQ(archive_label({{"archived", true}}), "Wiederherstellen");
    EXPECT_EQ(archive_label({{"archived", 1}}), "Archivieren");
}

TEST(ServerPageTexts, FactsCredentialsAndVncLine) {
    // purpose is not among the facts shown, and a services list without any text yields no row
    // instead of an empty one.
    EXPECT_TRUE(server_fact_rows({{"purpose", "x"}, {"services", {1}}}).empty());
    const auto rows = server_fact_rows({{"project", "web"}, {"os", 12}, {"services", {"nginx", 5, "redis"}}});
    // os is a number and gives no row. In services the 5 is skipped, leaving "nginx, redis".
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"Sammlung", "web"}));
    EXPECT_EQ(rows[1], (std::pair<std::string, std::string>{"Dienste", "nginx, redis"}));

    const json state = {{"credentials", {{{"serverId", "s1"}}, {{"serverId", "s2"}}, {{"serverId", 1}}}}};
    EXPECT_EQ(server_credentials(state, {{"id", "s1"}}).size(), 1u);
    EXPECT_EQ(server_credentials(state, {{"id", "1"}}).size(), 0u);  // a text never equals a number
    EXPECT_EQ(credential_count_text(0), "Keine gespeicherten Zugänge");
    EXPECT_EQ(credential_count_text(1), "1 gespeicherter Zugang");
    EXPECT_EQ(credential_count_text(4), "4 gespeicherte Zugänge");

    EXPECT_EQ(vnc_profile_line({{"vnc", {{"host", "h"}, {"port", 5900}, {"transport", "ssh"}}}}),
              "VNC: h:5900 · SSH-Tunnel");
    // A missing port is printed as null, and a missing transport reads as direct. An empty vnc
    // object still gives a line, whereas a record without vnc gives the hint text.
    EXPECT_EQ(vnc_profile_line({{"vnc", {{"host", "h"}, {"transport", "direct"}}}}), "VNC: h:null · Direkt");
    EXPECT_EQ(vnc_profile_line({{"vnc", json::object()}}), "VNC: :null · Direkt");
    EXPECT_EQ(
        vnc_profile_line(json::object()),
        "Für VNC ein Ziel, einen direkten Zugang oder SSH-Gateway und optional ein gespeichertes Passwort wählen.");
}

TEST(ServerPageTexts, MenuForms) {
    Form archive = archive_server_form({{"id", 5}, {"archived", true}});
    EXPECT_EQ(archive.action, "archive-server");
    EXPECT_TRUE(archive.fields.empty());
    // The form has no fields, so the tick and the id make up all the params. The id stays the
    // number 5 and is not turned into text.
    archive.confirmed = true;
    EXPECT_EQ(*archive.payload().params, (json{{"confirmed", true}, {"id", 5}}));

    const Form unnamed = save_template_form({{"id", "s1"}});
    ASSERT_EQ(unnamed.fields.size(), 1u);
    // A server without a name gives an empty start value, not the word null.
    EXPECT_EQ(unnamed.fields[0].value.view(), "");
    EXPECT_EQ(*save_template_form({{"id", "s1"}, {"name", "web"}}).payload().params,
              (json{{"id", "s1"}, {"name", "web"}}));
}

}  // namespace
}  // namespace trelvik
