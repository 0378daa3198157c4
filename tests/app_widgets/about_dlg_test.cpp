/*
 * Checks the about dialog's caption, size, window flags, modal ending and label placement, plus
 * run-time creation of the transparent label class. Each test gets a fresh shown frame from the
 * fixture and builds the dialog on the stack as its child, so the dialog is gone before TearDown
 * destroys the frame. The helpers find labels by their text among the dialog's direct children.
 * Geometry is judged against the fixed client area of 547 by 319.
 */
#include "app/widgets/about_dlg.h"

#include "app/widgets/my_transparent_static_text.h"
#include "gui_fixture.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using widgetstest::GuiTest;

// Gives 272: label rows from there down count as the bottom band, rows above it as the upper area.
constexpr int kBandTop = 319 - 47;

std::vector<myTransparentStaticText *> Labels(wxWindow &parent)
{
  // GetChildren lists direct children only, so a label nested in a panel would not be found. The
  // cast gives null for children of another class, which are passed over.
  std::vector<myTransparentStaticText *> labels;
  for (wxWindow *child : parent.GetChildren())
    if (auto *label = wxDynamicCast(child, myTransparentStaticText)) labels.push_back(label);
  return labels;
}

myTransparentStaticText *LabelWithText(wxWindow &parent, const std::string &text)
{
  // Compares as UTF-8, so a non-ASCII text must be given as its UTF-8 bytes. With equal texts the
  // first child wins; without a match the result is null and callers must check it.
  for (myTransparentStaticText *label : Labels(parent))
    if (label->GetLabel().utf8_string() == text) return label;
  return nullptr;
}

class AboutDlgTest : public GuiTest {
 protected:
  void SetUp() override
  {
    GuiTest::SetUp();
    parent = new wxFrame(nullptr, wxID_ANY, "TAVLEN");
    parent->Show();
  }
  void TearDown() override
  {
    // Must come before the base TearDown: Destroy only queues the frame, and the base runs the
    // idle passes that delete it.
    parent->Destroy();
    GuiTest::TearDown();
  }

  wxFrame *parent = nullptr;
};

TEST_F(AboutDlgTest, CaptionAndClientSize)
{
  AboutDlg dlg(parent, 1234, "ignored");
  EXPECT_EQ(dlg.GetTitle(), "About TAVLEN...");
  EXPECT_EQ(dlg.GetClientSize(), wxSize(547, 319));
  EXPECT_EQ(dlg.GetParent(), parent);
  // No fixed id or name: the slot-list rebuild must not find and end it.
  EXPECT_NE(dlg.GetId(), 1234);
  EXPECT_FALSE(dlg.HasFlag(wxRESIZE_BORDER));
  EXPECT_FALSE(dlg.HasFlag(wxMINIMIZE_BOX));
  EXPECT_FALSE(dlg.HasFlag(wxMAXIMIZE_BOX));
  EXPECT_TRUE(dlg.HasFlag(wxCLOSE_BOX));
}

TEST_F(AboutDlgTest, CaptionFormatIsTranslatedButNotTheName)
{
  // Declared before the dialog so that the German texts are in force while its constructor runs
  // and are dropped only after it is gone.
  widgetstest::ScopedGermanCatalogue german;
  ASSERT_TRUE(german.Loaded());
  AboutDlg dlg(parent);
  // The literal is split because a hex escape takes in every hex digit that follows, and the "be"
  // of "ber" would be read as part of it.
  EXPECT_EQ(dlg.GetTitle().utf8_string(), "\xC3\x9C" "ber TAVLEN ...");
}

TEST_F(AboutDlgTest, CloseBoxEndsTheModalLoopWithOk)
{
  AboutDlg dlg(parent);
  bool closeAccepted = false;
  // Queued before ShowModal blocks, so the call runs inside the modal loop. Close returns true
  // only if the close event was handled and not vetoed.
  dlg.CallAfter([&] { closeAccepted = dlg.Close(); });
  EXPECT_EQ(dlg.ShowModal(), wxID_OK);
  EXPECT_TRUE(closeAccepted);
  EXPECT_FALSE(dlg.IsModal());
}

TEST_F(AboutDlgTest, NameAndVersionLabels)
{
  AboutDlg dlg(parent);
  // Passing the dialog limits the search to its own window tree. The cast turns a control of the
  // wrong class into null, so the assertions below catch both a missing label and a wrong type.
  auto *name = wxDynamicCast(wxWindow::FindWindowByName("ID_LBL_APP_NAME", &dlg), myTransparentStaticText);
  auto *version = wxDynamicCast(wxWindow::FindWindowByName("ID_LBL_APP_VER", &dlg), myTransparentStaticText);
  ASSERT_NE(name, nullptr);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(name->GetId(), AboutDlg::ID_LBL_APP_NAME);
  EXPECT_EQ(version->GetId(), AboutDlg::ID_LBL_APP_VER);
  EXPECT_EQ(name->GetLabel(), "TAVLEN");
  EXPECT_EQ(version->GetLabel(), "v4.2.0.0");

  struct FontCase {
    myTransparentStaticText *label;
    int points;
  };
  for (const FontCase &c : {FontCase{name, 16}, FontCase{version, 10}}) {
    SCOPED_TRACE(c.label->GetName().utf8_string());
    const wxFont font = c.label->GetFont();
    EXPECT_EQ(font.GetPointSize(), c.points);
    EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(font.GetStyle(), wxFONTSTYLE_NORMAL);
    EXPECT_TRUE(c.label->HasFlag(wxTRANSPARENT_WINDOW));
    // Above the dark band, in the upper area, roughly centred over the left column.
    EXPECT_LT(c.label->GetRect().GetBottom(), kBandTop);
  }
  EXPECT_LT(name->GetPosition().y, version->GetPosition().y);
}

TEST_F(AboutDlgTest, MakersNoticeIsWhiteInTheBottomBand)
{
  AboutDlg dlg(parent);
  const char *const notice[] = {"Copyright", "\xC2\xA9", "Tarvonic Ltd.", "All rights reserved.",
                                "support@tarvonic.example", "www.tarvonic.example"};
  // A missing text ends the whole test here, which is why the position checks after the loop may
  // dereference their lookups without testing for null.
  for (const char *text : notice) {
    SCOPED_TRACE(text);
    myTransparentStaticText *label = LabelWithText(dlg, text);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetForegroundColour(), wxColour(255, 255, 255));
    EXPECT_EQ(label->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_FALSE(label->GetFont().GetUnderlined());
    const wxRect rect = label->GetRect();
    EXPECT_GE(rect.GetTop(), kBandTop);
    EXPECT_LE(rect.GetBottom(), 319);
    EXPECT_GE(rect.GetLeft(), 0);
    EXPECT_LE(rect.GetRight(), 547);
  }
  // The addresses sit at the right, above each other; the ownership line reads left to right.
  const wxRect mail = LabelWithText(dlg, "support@tarvonic.example")->GetRect();
  const wxRect web = LabelWithText(dlg, "www.tarvonic.example")->GetRect();
  // Integer division gives 273, so the mail label has to start at column 274 or later.
  EXPECT_GT(mail.GetLeft(), 547 / 2);
  EXPECT_LT(mail.GetBottom(), web.GetTop());
  EXPECT_EQ(mail.GetRight(), web.GetRight());
  EXPECT_LT(LabelWithText(dlg, "Copyright")->GetRect().GetRight(), LabelWithText(dlg, "\xC2\xA9")->GetRect().GetLeft());
  EXPECT_LT(LabelWithText(dlg, "\xC2\xA9")->GetRect().GetRight(), LabelWithText(dlg, "Tarvonic Ltd.")->GetRect().GetLeft());
  EXPECT_LT(LabelWithText(dlg, "Tarvonic Ltd.")->GetRect().GetRight(), 547 / 2);
}

TEST_F(AboutDlgTest, TransparentLabelIsCreatedByItsClassName)
{
  // Looks the class up by name in the wxWidgets run-time class table and default-constructs it; an
  // unregistered name gives null. No native window exists until Create is called, so until then
  // the smart pointer is the sole owner.
  std::unique_ptr<wxObject> object(wxCreateDynamicObject("myTransparentStaticText"));
  ASSERT_NE(object, nullptr);
  auto *label = wxDynamicCast(object.get(), myTransparentStaticText);
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->IsKindOf(wxCLASSINFO(wxStaticText)));

  ASSERT_TRUE(label->Create(parent, wxID_ANY, "text", wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT, "name"));
  object.release();  // the parent owns the created control now
  // Only wxALIGN_RIGHT was passed to Create, so the transparent flag has to come from the class
  // itself, while the caller's flag must survive.
  EXPECT_TRUE(label->HasFlag(wxTRANSPARENT_WINDOW));
  EXPECT_TRUE(label->HasFlag(wxALIGN_RIGHT));
  EXPECT_EQ(label->GetName(), "name");
  EXPECT_EQ(label->GetLabel(), "text");
}

}  // namespace
