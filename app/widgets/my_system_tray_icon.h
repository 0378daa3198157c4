// The program's icon in the notification area: the way back to a window hidden in the
// tray, and a small menu to minimise or leave the program.
#pragma once

#include "app/widgets/tray_icon_owner.h"

#include <wx/icon.h>
#include <wx/menu.h>
#include <wx/taskbar.h>

#include <memory>

class MySystemTrayIcon : public wxTaskBarIcon {
 public:
  static const wxWindowID ID_MNU_RESTORE;
  static const wxWindowID ID_MNU_MINIMIZE;
  static const wxWindowID ID_MNU_EXIT;

  // Shows the program icon "IDR_APP_ICON" with the tooltip "TAVLEN".
  explicit MySystemTrayIcon(TrayIconOwner *owner);
  // The same with another picture (an invalid one makes the icon fail to show).
  MySystemTrayIcon(TrayIconOwner *owner, const wxIcon &icon);
  ~MySystemTrayIcon() override;

  // Whether the desktop offers a notification area at all; without one a window
  // must not hide itself into the tray, or it could never be reached again.
  static bool IsTrayAvailable();

  // False when the icon could not be set.
  bool IsShown() const { return m_bShown; }

  // The menu for a main window in the given state: empty unless the window is enabled
  // and its tray menu is enabled.
  static std::unique_ptr<wxMenu> BuildPopupMenu(bool frameEnabled, bool trayMenuEnabled, bool iconized);

  // The toolkit shows the menu at the mouse and deletes it afterwards.
  wxMenu *CreatePopupMenu() override;

 private:
  void OnLeftDoubleClick(wxTaskBarIconEvent &event);
  void OnMenuRestore(wxCommandEvent &event);
  void OnMenuMinimize(wxCommandEvent &event);
  void OnMenuExit(wxCommandEvent &event);

  void RestoreFrame();

  TrayIconOwner *m_pOwner;  // not owned; the owner deletes the icon
  bool m_bShown = false;

  wxDECLARE_EVENT_TABLE();
};
