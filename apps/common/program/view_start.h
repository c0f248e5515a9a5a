// The inquiry title screen, shared by DZVIEW and DZEDIT: the full-screen window with the
// programs' palette, the framed title and the table of the browse list.
#pragma once

namespace dz {

// The maker's notice on row 22, centred between columns 14 and 66.
inline constexpr const char* view_notice = "(C) DialZone Registry. All rights reserved.";

// Opens the full-screen window, presets the setup record, installs the palette, draws the
// title screen and the empty search entry row.
void view_start();
// Draws the title screen into the current (full-screen) window.
void view_title();

}  // namespace dz
