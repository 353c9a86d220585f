// The page "Einstellungen": its heading with the settings icon, and the body of
// the chosen section in a left and a right column (the shell draws the section
// switcher between them). Each section is drawn from the App's state and status
// every frame and keeps nothing of its own.
#pragma once

namespace trelvik {

class PageContext;

// The settings icon and the heading "Einstellungen" in one row.
void settings_heading(PageContext app);
// The current section's two columns, side by side from 740 points, else stacked.
void settings_body(PageContext app);

// Allocates 40 x 40 points and paints the icon: three sliders on a tile.
void paint_settings_icon();

// Darstellung
void appearance_section(PageContext app);
void shortcuts_section(PageContext app);
// Sicherungen
void backup_section(PageContext app);
void auto_backup_section(PageContext app);
// Sicherheit
void lock_section(PageContext app);
void mcp_catalog_section(PageContext app);
// App-Info
void app_info_section(PageContext app);
void data_directory_section(PageContext app);

}  // namespace trelvik
