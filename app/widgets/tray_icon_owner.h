// What the tray icon needs of the main window, so that the icon does not depend on it.
#pragma once

class wxFrame;

class TrayIconOwner {  // implemented by the main window
 public:
  virtual ~TrayIconOwner() = default;
  virtual wxFrame *TrayFrame() = 0;          // the window restored/minimised/destroyed
  virtual bool IsTrayMenuEnabled() const = 0;
  // Hidden into the tray by a minimise; a hidden window need not report itself iconized.
  virtual bool IsHiddenInTray() const = 0;
  virtual int AskCloseConfirmation() = 0;    // wxYES / wxNO
  virtual bool GetAskOnExit() const = 0;     // GORMIKSettings::GetAskOnExit
};
