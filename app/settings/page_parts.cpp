/*
 * Builds the small control groups that the settings pages have in common and keeps number fields
 * in step with their spin buttons. The creating functions return windows owned by the given
 * parent. The spin button holds the number and the field only displays it, so a caller that
 * changes the spin calls ShowSpinValue afterwards.
 */
#include "app/settings/page_parts.h"

#include <algorithm>

#include <wx/font.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace settings_pages {

wxPanel *CreateBand(wxWindow *parent, long bandId, long textId, const char *textName,
                    const wxString &label, wxStaticText **text) {
  auto *band = new wxPanel(parent, bandId, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL,
                           "ID_PANEL1");
  band->SetBackgroundColour(kBandColour);
  auto *label_ = new wxStaticText(band, textId, label, wxDefaultPosition, wxDefaultSize,
                                  wxALIGN_CENTRE_HORIZONTAL, textName);
  auto *sizer = new wxBoxSizer(wxHORIZONTAL);
  // Proportion 1 stretches the label over the whole band; its own alignment style then centres the
  // text within that width.
  sizer->Add(label_, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  band->SetSizer(sizer);
  if (text != nullptr) *text = label_;
  return band;
}

wxStaticText *CreateErrorLine(wxWindow *parent, long id, const char *name, const wxString &label) {
  auto *line = new wxStaticText(parent, id, label, wxDefaultPosition, wxDefaultSize,
                                wxALIGN_CENTRE_HORIZONTAL, name);
  line->SetForegroundColour(wxColour(255, 0, 0));
  wxFont font = line->GetFont();
  font.SetStyle(wxFONTSTYLE_ITALIC);
  line->SetFont(font);
  return line;
}

NumberSpin CreateNumberSpin(wxWindow *parent, wxSizer &row, const NumberSpinIds &ids,
                            int fieldWidth, int maxChars, int minValue, int maxValue, int value) {
  NumberSpin result;
  result.field = new wxTextCtrl(parent, ids.fieldId, wxString::Format("%d", value), wxDefaultPosition,
                                wxSize(fieldWidth, -1), wxTE_READONLY, wxDefaultValidator,
                                ids.fieldName);
  result.field->SetMaxLength(maxChars);
  result.field->SetBackgroundColour(*wxWHITE);
  // The number changes only through the spin button.
  result.field->Bind(wxEVT_LEFT_DOWN, [](wxMouseEvent &) {});
  result.field->Bind(wxEVT_RIGHT_DOWN, [](wxMouseEvent &) {});
  result.spin = new wxSpinButton(parent, ids.spinId, wxDefaultPosition, wxSize(-1, 5),
                                 wxSP_VERTICAL | wxSP_ARROW_KEYS | wxSP_WRAP, ids.spinName);
  // The range comes first, so that the value is not measured against the toolkit's default range.
  result.spin->SetRange(minValue, maxValue);
  result.spin->SetValue(value);
  row.Add(result.field, 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM, 2);
  row.Add(result.spin, 0, wxEXPAND | wxTOP | wxBOTTOM, 2);
  return result;
}

void ShowSpinValue(const NumberSpin &numberSpin) {
  // ChangeValue raises no text event, unlike SetValue.
  numberSpin.field->ChangeValue(wxString::Format("%d", numberSpin.spin->GetValue()));
}

// With a range of 4 to 8, 12 becomes 8 and 0 becomes 4. The spin's minimum must not exceed its
// maximum, as std::clamp requires.
int ClampToSpin(const wxSpinButton &spin, int value) {
  return std::clamp(value, spin.GetMin(), spin.GetMax());
}

}  // namespace settings_pages
