#include "app/widgets/my_system_tray_icon.h"

#include "platform/debug_output.h"
#include "resources/resources.h"

#include <wx/frame.h>
#include <wx/intl.h>

const wxWindowID MySystemTrayIcon::ID_MNU_RESTORE = wxNewId();
const wxWindowID MySystemTrayIcon::ID_MNU_MINIMIZE = wxNewId();
const wxWindowID MySystemTrayIcon::ID_MNU_EXIT = wxNewId();

// The ids above are defined first in this file, so they are set when the table is built.
wxBEGIN_EVENT_TABLE(MySystemTrayIcon, wxTaskBarIcon)
  EVT_TASKBAR_LEFT_DCLICK(MySystemTrayIcon::OnLeftDoubleClick)
  EVT_MENU(MySystemTrayIcon::ID_MNU_RESTORE, MySystemTrayIcon::OnMenuRestore)
  EVT_MENU(MySystemTrayIcon::ID_MNU_MINIMIZE, MySystemTrayIcon::OnMenuMinimize)
  EVT_MENU(MySystemTrayIcon::ID_MNU_EXIT, MySystemTrayIcon::OnMenuExit)
wxEND_EVENT_TABLE()

MySystemTrayIcon::MySystemTrayIcon(TrayIconOwner *owner)
    : MySystemTrayIcon(owner, LoadIconResource("IDR_APP_ICON"))
{
}

MySystemTrayIcon::MySystemTrayIcon(TrayIconOwner *owner, const wxIcon &icon) : m_pOwner(owner)
{
  // An invalid icon stops at the first test, so SetIcon is not called and m_bShown stays false.
  m_bShown = icon.IsOk() && SetIcon(wxBitmapBundle(icon), "TAVLEN");
  if (!m_bShown) OutputDebugStringA("MySystemTrayIcon: the tray icon could not be set");
}

MySystemTrayIcon::~MySystemTrayIcon() = default;

bool MySystemTrayIcon::IsTrayAvailable()
{
  return wxTaskBarIcon::IsAvailable();
}

std::unique_ptr<wxMenu> MySystemTrayIcon::BuildPopupMenu(bool frameEnabled, bool trayMenuEnabled, bool iconized)
{
  auto menu = std::make_unique<wxMenu>();
  // With either flag false the menu is returned empty, not null. With all three true it holds
  // Restore, a separator and Exit.
  if (frameEnabled && trayMenuEnabled) {
    if (iconized)
      menu->Append(ID_MNU_RESTORE, _("Restore"));
    else
      menu->Append(ID_MNU_MINIMIZE, _("Minimize"));
    menu->AppendSeparator();
    menu->Append(ID_MNU_EXIT, _("Exit"))->Enable(true);
  }
  return menu;
}

wxMenu *MySystemTrayIcon::CreatePopupMenu()
{
  wxFrame *frame = m_pOwner->TrayFrame();
  const bool enabled = frame && frame->IsEnabled();
  const bool iconized = frame && (frame->IsIconized() || m_pOwner->IsHiddenInTray());
  return BuildPopupMenu(enabled, m_pOwner->IsTrayMenuEnabled(), iconized).release();
}

void MySystemTrayIcon::RestoreFrame()
{
  wxFrame *frame = m_pOwner->TrayFrame();
  if (!frame) return;
  // A window hidden while minimised is mapped minimised again (and then hidden once more by
  // the main window), and the toolkit no longer reports it iconized: the minimised state
  // ends before it is shown.
  if (frame->IsIconized() || m_pOwner->IsHiddenInTray()) frame->Iconize(false);
  frame->Centre(wxBOTH);
  frame->Show(true);
  frame->Maximize(frame->IsMaximized());
  // Here leaving the maximised state does not end the minimised one by itself.
  if (frame->IsIconized()) frame->Iconize(false);
}

void MySystemTrayIcon::OnLeftDoubleClick(wxTaskBarIconEvent &event)
{
  RestoreFrame();
  event.Skip();
}

void MySystemTrayIcon::OnMenuRestore(wxCommandEvent &)
{
  RestoreFrame();
}

void MySystemTrayIcon::OnMenuMinimize(wxCommandEvent &)
{
  if (wxFrame *frame = m_pOwner->TrayFrame()) frame->Iconize(true);
}

void MySystemTrayIcon::OnMenuExit(wxCommandEvent &)
{
  wxFrame *frame = m_pOwner->TrayFrame();
  if (!frame) return;
  // The question is put only if GetAskOnExit() is true; without it the frame goes at once.
  // Destroy() sends no close event, so a close handler does not get to ask again.
  if (!m_pOwner->GetAskOnExit() || m_pOwner->AskCloseConfirmation() == wxYES) {
    frame->Destroy();
    return;
  }
  // After a refusal a hidden frame is brought back, while one already shown keeps its place and
  // size.
  if (!frame->IsShown()) RestoreFrame();
}
