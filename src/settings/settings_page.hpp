// The page "Einstellungen": its heading with the settings icon, and the body of
// the chosen section in a left and a right column (the shell draws the section
// switcher between them). Each section is drawn from the App's state and status
// every frame and keeps nothing of its own.
#pragma once

namespace trelvik {

struct App;

// The settings icon and the heading "Einstellungen" in one row.
void settings_heading(App& app);
// The current section's two columns, side by side from 740 points, else stacked.
void settings_body(App& app);

// Allocates 40 x 40 points and paints the icon: three sliders on a tile.
void paint_settings_icon();

// Darstellung
void appearance_section(App& app);
void shortcuts_section(App& app);
// Sicherungen
void backup_section(App& app);
void auto_backup_section(App& app);
// Sicherheit
void lock_section(App& app);
void mcp_catalog_section(App& app);
// App-Info
void app_info_section(App& app);
void data_directory_section(App& app);

}  // namespace trelvik
