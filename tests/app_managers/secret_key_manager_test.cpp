// The secret key manager opened from the main window for a logged-in token, against the
// simulated module: its list for the keys on the token, Add and Edit through the properties
// dialog as the user fills it, Delete, Delete All, and the failures and endings.
#include <cstring>

#include <simtoken/objects.h>
#include <simtoken/state_store.h>
#include "vendor/veld_pkcs11.h"
#include <wx/checkbox.h>
#include <wx/listctrl.h>

#include "app/frame/gormik_frame.h"
#include "app/managers/secret_key_properties_dlg.h"
#include "manager_fixture.h"
#include "tests/app_dialogs/dialog_test_support.h"
#include "tests/app_polling/sim_module_test.h"
#include "tests/app_secret_keys/secret_key_dialog_driver.h"

namespace managertest {
namespace {

using Token = simtoken::Token;

// What a test chooses about a key; KeyObject fills in the remaining attributes. The two flags
// default to true, so a case names them only when it needs a key that is locked in some way.
struct KeyOnToken {
  const char *label;
  CK_KEY_TYPE type;
  CK_ULONG length;
  simtoken::Bytes id;
  bool modifiable = true;
  bool extractable = true;
};

// A key as another application leaves it on the token, with a handle of the module's.
simtoken::TokenObject KeyObject(const KeyOnToken &key, unsigned long handle) {
  simtoken::TokenObject object;
  object.handle = handle;
  auto &a = object.attributes;
  a[CKA_CLASS] = simtoken::UlongBytes(CKO_SECRET_KEY);
  a[CKA_TOKEN] = simtoken::BoolBytes(true);
  a[CKA_PRIVATE] = simtoken::BoolBytes(true);
  a[CKA_KEY_TYPE] = simtoken::UlongBytes(key.type);
  // Stored as given and not checked against the type, so a case can put a key on the token with an
  // odd length, such as an AES key of 40 bytes.
  a[CKA_VALUE_LEN] = simtoken::UlongBytes(key.length);
  a[CKA_VALUE] = simtoken::Bytes(key.length, 0x5A);
  // The label takes exactly its characters, without terminator or padding: "Payments" is stored as
  // 8 bytes. Keys written through the manager differ, as their labels are stored in 32 bytes.
  a[CKA_LABEL] = simtoken::Bytes(key.label, key.label + std::strlen(key.label));
  a[CKA_ID] = key.id;
  a[CKA_MODIFIABLE] = simtoken::BoolBytes(key.modifiable);
  a[CKA_EXTRACTABLE] = simtoken::BoolBytes(key.extractable);
  a[CKA_SENSITIVE] = simtoken::BoolBytes(true);
  // Encrypt is the only usage set; the other six are written as false rather than left out. The
  // edit test relies on this when it turns on signing and expects encryption to stay.
  for (unsigned long flag : {CKA_DERIVE, CKA_ENCRYPT, CKA_DECRYPT, CKA_SIGN, CKA_VERIFY, CKA_WRAP, CKA_UNWRAP}) {
    a[flag] = simtoken::BoolBytes(flag == CKA_ENCRYPT);
  }
  return object;
}

// Appends the keys to the token in the first reader, in the order given, so row and index numbers
// in the tests follow that order. Call it after the token exists and before the manager opens,
// because the manager is expected to show these keys from its first load.
void PutKeys(const std::string &root, const std::vector<KeyOnToken> &keys) {
  simtoken::StateStore(root).Update([&](simtoken::DeviceState &state) {
    // In a lambda this assertion leaves only the lambda: without a token no key is added, the
    // failure is recorded and the test goes on.
    ASSERT_TRUE(!state.readers.empty() && state.readers.front().token.has_value());
    for (const KeyOnToken &key : keys) {
      // Taking the handle from the state's own counter and advancing it keeps handles distinct
      // from those given out later.
      state.readers.front().token->objects.push_back(KeyObject(key, state.nextObjectHandle++));
    }
  });
}

// The rows as the user reads them: label, type, modifiable and ID joined by " | ".
std::vector<std::string> KeyRows(const SecretKeyManagerDlg &manager) {
  const wxListCtrl &list = manager.List();
  std::vector<std::string> rows;
  for (long row = 0; row < list.GetItemCount(); ++row) {
    wxString text;
    // The separator goes before every column but the first, so an empty cell still leaves its
    // bars: a DES key "a" without an ID reads "a | DES | True | " with a trailing blank.
    for (int column = 0; column < 4; ++column) text << (column ? " | " : "") << list.GetItemText(row, column);
    rows.push_back(text.utf8_string());
  }
  return rows;
}

// "+" or "-" for Add, Edit, Delete and Delete All.
std::string ButtonStates(const wxWindow &manager) {
  std::string states;
  for (const char *name : {"ID_BTN_ADD", "ID_BTN_EDIT", "ID_BTN_DELETE", "ID_BTN_DELETE_ALL"}) {
    const wxWindow *button = wxWindow::FindWindowByName(name, &manager);
    // A button that is not found reads as "-", the same as a disabled one. With rows but no
    // selection the string is "+--+": Add and Delete All only.
    states += button && button->IsEnabled() ? '+' : '-';
  }
  return states;
}

// A confirmation's texts with the line breaks of their wrapping turned into blanks.
wxString Said(const wxString &message) {
  wxString text = message;
  // Phrases are searched for in these texts, and a line break inside a phrase would hide it from
  // Find.
  text.Replace("\n", " ");
  return text;
}

void SelectKeyRow(SecretKeyManagerDlg &manager, long row) {
  // The last argument is the mask of states to change; without both flags there, the row would not
  // become selected and focused. Setting the state raises the list's selection event, as a user's
  // choice does.
  manager.List().SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                              wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
}

// Plays the user's part in the properties dialog: `fill` sets the fields, then the left
// button (Add or Edit) is pressed, or the close box when `close` is set.
SecretKeyManagerDlg::PropertiesRunner UserFills(std::function<void(SecretKeyPropertiesDlg &)> fill,
                                                bool close = false) {
  // The runner stands in for the manager's plain ShowModal call. It hands a copy of fill to each
  // queued call, so one runner can serve several openings of the dialog.
  return [fill = std::move(fill), close](SecretKeyPropertiesDlg &dialog) {
    // Queued before ShowModal, which blocks; the call is delivered once the dialog's modal loop
    // processes events, when the fields are live and a click can end the dialog.
    dialog.CallAfter([&dialog, fill, close] {
      if (fill) fill(dialog);
      if (close) {
        dialogtest::CloseBox(dialog);
      } else {
        dialogtest::Click(dialog, "ID_BTN_LEFT");
      }
      // If the click or close box did not end the dialog, this does, with a result of its own, so
      // the test fails on its expectations instead of hanging in the modal loop.
      if (dialog.IsModal()) dialog.EndModal(dialogtest::kStillOpen);
    });
    return dialog.ShowModal();
  };
}

struct ListCase {
  const char *name;
  std::vector<KeyOnToken> keys;
  std::vector<std::string> rows;   // the first rows (all of them unless `count` says more)
  std::size_t count;
  const char *info;
};

// GoogleTest finds this by argument lookup and prints the case's name; otherwise a failure would
// show the parameter as raw bytes.
void PrintTo(const ListCase &c, std::ostream *os) { *os << c.name; }

class SecretKeyListing : public ManagerTest, public ::testing::WithParamInterface<ListCase> {};

std::vector<ListCase> ListCases() {
  std::vector<KeyOnToken> twelve;
  // The IDs run from 00 to 0B, which makes the keys distinct although they share one label; the
  // first row must therefore show ID 00.
  for (int i = 0; i < 12; ++i) twelve.push_back({"K", CKK_AES, 16, {static_cast<std::uint8_t>(i)}});
  // The type column follows type and length: AES with 24 bytes reads AES 192 (24 times 8), AES
  // with 40 bytes stays blank, and DES2 reads DES3 while CKK_DES3 reads ERROR. The unextractable
  // key is expected to read AES 128 although 32 bytes are stored, and the key after it must still
  // show its own length. Of twelve keys ten are listed, and the info text gives the listed number,
  // not the stored one.
  return {
      {"NoKey", {}, {}, 0, "There is no secret key in the token."},
      {"OneKey", {{"Payments", CKK_DES2, 16, {0x01, 0xAB}, false}}, {"Payments | DES3 | False | 01 AB"}, 1,
       "There is only 1 secret key found in the token."},
      {"TypeNames",
       {{"des", CKK_DES, 8, {}}, {"des3", CKK_DES3, 24, {0x03}}, {"aes40", CKK_AES, 40, {}}, {"aes24", CKK_AES, 24, {}}},
       {"des | DES | True | ", "des3 | ERROR | True | 03", "aes40 |  | True | ", "aes24 | AES 192 | True | "}, 4,
       "There are 4 secret keys found in the token."},
      {"UnextractableInTheMiddle",
       {{"first", CKK_AES, 32, {0x01}}, {"locked", CKK_AES, 32, {0x02}, true, false}, {"third", CKK_AES, 24, {0x03}}},
       {"first | AES 256 | True | 01", "locked | AES 128 | True | 02", "third | AES 192 | True | 03"}, 3,
       "There are 3 secret keys found in the token."},
      {"LabelLongerThanItsField", {{"Label of another application, 48 bytes long ....", CKK_AES, 16, {0x01}}},
       {"Label of another application, 48 bytes long .... | AES 128 | True | 01"}, 1,
       "There is only 1 secret key found in the token."},
      {"TwelveKeysListTen", twelve, {"K | AES 128 | True | 00"}, 10, "There are 10 secret keys found in the token."},
  };
}

TEST_P(SecretKeyListing, ListsTheKeysOnTheToken) {
  const ListCase &c = GetParam();
  StartLoggedIn();
  PutKeys(Root(), c.keys);
  OpenSecretKeyManager([&](SecretKeyManagerDlg &manager) {
    EXPECT_EQ(manager.GetId(), 0x8888);
    EXPECT_EQ(manager.GetName(), "GORMIK_SECRET_KEY_MANAGER_DLG");
    EXPECT_EQ(manager.GetTitle(), "TAVLEN - Secret Key Manager");
    const std::vector<std::string> rows = KeyRows(manager);
    // Fatal on purpose: the loop below indexes rows by the expected ones, which are never more
    // than count, so a short list must stop here.
    ASSERT_EQ(rows.size(), c.count);
    for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(rows[i], c.rows[i]) << i;
    EXPECT_EQ(manager.InfoText(), c.info);
    EXPECT_EQ(manager.List().GetSelectedItemCount(), 0);
    // Nothing is selected after loading, so Edit and Delete are off; Delete All needs at least one
    // row.
    EXPECT_EQ(ButtonStates(manager), c.count ? "+--+" : "+---");
    EXPECT_EQ(StatusText(), "Secret Key Manager is currently active . . .");
  });
  // Checked only after the manager has closed, since OpenSecretKeyManager returns when the modal
  // loop is over.
  EXPECT_EQ(StatusText(), "Secret Key Manager has been closed.");
}

// The third argument names each test after its case; GoogleTest requires these names to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SecretKeyListing, ::testing::ValuesIn(ListCases()),
                         [](const auto &info) { return std::string(info.param.name); });

class SecretKeyActions : public ManagerTest {
 protected:
  std::vector<simtoken::TokenObject> Keys() { return Objects(CKO_SECRET_KEY); }
};

// Runs through the five entries of the key type choice, 0 to 4, in one manager session, then
// compares the list's view with the token's. The entry listed as DES3 must create a CKK_DES2 key
// of 16 bytes, and the last three are all CKK_AES, told apart by length alone.
TEST_F(SecretKeyActions, AddCreatesEachTypeAndLength) {
  StartLoggedIn();
  OpenSecretKeyManager([&](SecretKeyManagerDlg &manager) {
    for (int type = 0; type < 5; ++type) {
      manager.SetPropertiesRunner(UserFills([type](SecretKeyPropertiesDlg &dialog) {
        dialogtest::Field(dialog, "ID_TXT_KEY_LABEL").SetValue(wxString::Format("key%d", type));
        secretkeytest::ChooseKeyType(dialog, type);
      }));
      // The properties dialog opens and closes within this call, so the runner has to be set
      // before it.
      Click(manager, "ID_BTN_ADD");
      EXPECT_EQ(manager.InfoText(), "Secret key has been added successfully.") << type;
      EXPECT_EQ(ButtonStates(manager), "+--+");
      EXPECT_EQ(manager.Selected(), -1);
    }
    const std::vector<std::string> rows = KeyRows(manager);
    ASSERT_EQ(rows.size(), 5u);
    const char *const types[] = {"DES", "DES3", "AES 128", "AES 192", "AES 256"};
    for (std::size_t i = 0; i < 5; ++i) {
      // Keeps the row up to the end of " | True | ", which is 10 characters long, and so drops the
      // ID, which the test did not choose. "key0 | DES" is 10 characters, so 20 are kept. If the
      // separator is missing, npos plus 10 wraps to 9 and the shortened text fails the comparison.
      EXPECT_EQ(rows[i].substr(0, rows[i].find(" | True | ") + 10),
                wxString::Format("key%d | %s | True | ", static_cast<int>(i), types[i]).utf8_string());
    }
  });
  const auto keys = Keys();
  ASSERT_EQ(keys.size(), 5u);
  const CK_ULONG lengths[] = {8, 16, 16, 24, 32};
  const CK_KEY_TYPE keyTypes[] = {CKK_DES, CKK_DES2, CKK_AES, CKK_AES, CKK_AES};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(simtoken::UlongAttribute(keys[i], CKA_VALUE_LEN), lengths[i]);
    EXPECT_EQ(simtoken::UlongAttribute(keys[i], CKA_KEY_TYPE), keyTypes[i]);
    // Labels and IDs of added keys fill 32 bytes whatever was typed: "key0" is 4 characters, yet
    // 32 bytes are stored.
    EXPECT_EQ(keys[i].attributes.at(CKA_LABEL).size(), 32u);
    EXPECT_EQ(keys[i].attributes.at(CKA_ID).size(), 32u);
    EXPECT_EQ(keys[i].attributes.at(CKA_SENSITIVE), simtoken::BoolBytes(true));
  }
}

// Each case must leave the list and the token with their single key and only change the info text.
// All cases share one manager session, so each also shows that the manager still works after the
// failure before it.
TEST_F(SecretKeyActions, AddFailuresShowTheirTexts) {
  struct Case {
    const char *name;
    std::function<void(ManagerTest &)> prepare;
    bool close;   // the user closes the properties dialog
    const char *info;
  };
  const Case cases[] = {
      {"TokenFull", [](ManagerTest &) { polltest::SimControls().InjectFault("C_CreateObject", 1, CKR_DEVICE_MEMORY); }, false,
       "Failed to add the secret key. Token already has the maximum number of secret keys."},
      {"BadLength", [](ManagerTest &) { polltest::SimControls().InjectFault("C_CreateObject", 1, CKR_TRV_KEY_LENGTH_UNSUPPORTED); }, false,
       "Failed to add the secret key. Token does not support the specified key length."},
      {"OtherCode", [](ManagerTest &) { polltest::SimControls().InjectFault("C_CreateObject", 1, CKR_DEVICE_ERROR); }, false,
       "Failed to add the secret key. A problem has occurred with the token or its slot."},
      {"ClosedDialog", [](ManagerTest &) {}, true, "No secret key has been added because the operation was cancelled. "},
  };
  StartLoggedIn();
  PutKeys(Root(), {{"kept", CKK_DES, 8, {0x01}}});
  OpenSecretKeyManager([&](SecretKeyManagerDlg &manager) {
    for (const Case &c : cases) {
      // Selected first so that the -1 expected below shows the attempt itself cleared the
      // selection, which a list without selection could not show.
      SelectKeyRow(manager, 0);
      c.prepare(*this);
      manager.SetPropertiesRunner(UserFills({}, c.close));
      Click(manager, "ID_BTN_ADD");
      EXPECT_EQ(manager.InfoText(), c.info) << c.name;
      EXPECT_EQ(manager.Selected(), -1) << c.name;
      EXPECT_EQ(KeyRows(manager).size(), 1u) << c.name;
      EXPECT_EQ(Keys().size(), 1u) << c.name;
      // Clears the fault after each round, so that one case's error cannot reach the next;
      // ClosedDialog sets none of its own.
      polltest::SimControls().InjectFault("C_CreateObject", 0, CKR_OK);
    }
  });
}

TEST_F(SecretKeyActions, ARefreshFailingAfterAnAddLeavesNoStaleRows) {
  StartLoggedIn();
  PutKeys(Root(), {{"old", CKK_DES, 8, {0x01}}});
  OpenSecretKeyManager([&](SecretKeyManagerDlg &manager) {
    ASSERT_EQ(KeyRows(manager).size(), 1u);
    // Set only after the first load has been checked, because that load reads attributes too.
    // Creating the key then succeeds and the refresh after it fails, which is why the token ends
    // with two keys and the list with none.
    polltest::SimControls().InjectFault("C_GetAttributeValue", 1, CKR_DEVICE_ERROR);
    manager.SetPropertiesRunner(UserFills({}));
    Click(manager, "ID_BTN_ADD");
    EXPECT_EQ(manager.InfoText(),
              "Failed to refresh secret key list. A problem has occurred with the token or its slot.");
    EXPECT_TRUE(KeyRows(manager).empty());
    EXPECT_EQ(manager.Keys().Count(), 0u);
    EXPECT_EQ(ButtonStates(manager), "+---");
  });
  EXPECT_EQ(Keys().size(), 2u) << "the key was added all the same";
}

TEST_F(SecretKeyActions, EditChangesLabelIdAndFlagsOnly) {
  StartLoggedIn();
  PutKeys(Root(), {{"fixed", CKK_AES, 16, {0x09}, false}, {"Payments", CKK_DES2, 16, {0x01, 0x02}}});
  // Taken before the manager opens, to show later that the edit left the key's value alone. Index
  // 1 is "Payments", the second key put on the token.
  const simtoken::Bytes valueBefore = Keys().at(1).attributes.at(CKA_VALUE);
  OpenSecretKeyManager([&](SecretKeyManagerDlg &manager) {
    SelectKeyRow(manager, 0);
    // Only Edit depends on CKA_MODIFIABLE here; such a key can still be deleted.
    EXPECT_EQ(ButtonStates(manager), "+-++") << "a key that may not change";
    SelectKeyRow(manager, 1);
    EXPECT_EQ(ButtonStates(manager), "++++");
    manager.SetPropertiesRunner(UserFills([](SecretKeyPropertiesDlg &dialog) {
      dialogtest::Field(dialog, "ID_TXT_KEY_LABEL").SetValue("Payments 2");
      // The ID grows from two bytes to three: 01 02 stay as they were and FF is typed into the new
      // place, giving 01 02 FF in the row and on the token.
      secretkeytest::SetKeyIdLength(dialog, 3);
      secretkeytest::FocusAt(secretkeytest::HexField(dialog, "ID", 3), 0);
      secretkeytest::TypeKeys(dialog, "ff");
      dynamic_cast<wxCheckBox &>(dialogtest::Child(dialog, "ID_CHK_SIGN")).SetValue(true);
    }));
    Click(manager, "ID_BTN_EDIT");
    EXPECT_EQ(manager.InfoText(), "Secret key has been edited successfully.");
    EXPECT_EQ(KeyRows(manager).at(1), "Payments 2 | DES3 | True | 01 02 FF");
    EXPECT_EQ(ButtonStates(manager), "+--+");

    // Cancelled with the close box: nothing changes.
    SelectKeyRow(manager, 1);
    manager.SetPropertiesRunner(UserFills([](SecretKeyPropertiesDlg &dialog) {
      dialogtest::Field(dialog, "ID_TXT_KEY_LABEL").SetValue("never");
    }, true));
    Click(manager, "ID_BTN_EDIT");
    EXPECT_EQ(manager.InfoText(), "Secret key has not been edited because the operation was cancelled. ");
  });
  // Read after both rounds, so the label also shows that the cancelled "never" did not reach the
  // token.
  const simtoken::TokenObject key = Keys().at(1);
  const simtoken::Bytes label = key.attributes.at(CKA_LABEL);
  // "Payments 2" is 10 characters; the rest of the 32 stored bytes is not compared, only their
  // number.
  EXPECT_EQ(std::string(label.begin(), label.begin() + 10), "Payments 2");
  EXPECT_EQ(label.size(), 32u);
  EXPECT_EQ(key.attributes.at(CKA_ID), (simtoken::Bytes{0x01, 0x02, 0xFF}));
  EXPECT_EQ(key.attributes.at(CKA_SIGN), simtoken::BoolBytes(true));
  EXPECT_EQ(key.attributes.at(CKA_ENCRYPT), simtoken::BoolBytes(true));
  EXPECT_EQ(key.attributes.at(CKA_VALUE), valueBefore);
  EXPECT_EQ(simtoken::UlongAttribute(key, CKA_KEY_TYPE), CKK_DES2);
}

// One session that goes from a refused delete to a successful one and then to two failing ones.
// The rows go a b c d, then a c d, and stay that way, while the token is left with d alone.
TEST_F(SecretKeyActions, DeleteAndDeleteAll) {
  StartLoggedIn();
  PutKeys(Root(), {{"a", CKK_DES, 8, {}}, {"b", CKK_DES, 8, {}}, {"c", CKK_DES, 8, {}}, {"d", CKK_DES, 8, {}}});
  OpenSecretKeyManager([&](SecretKeyManagerDlg &manager) {
    // No answered by the user.
    SelectKeyRow(manager, 1);
    m_answers.Plan(false);
    Click(manager, "ID_BTN_DELETE");
    EXPECT_EQ(manager.InfoText(), "Secret key has not been deleted because the operation was cancelled. ");
    EXPECT_EQ(KeyRows(manager).size(), 4u);

    SelectKeyRow(manager, 1);
    m_answers.Plan(true);
    Click(manager, "ID_BTN_DELETE");
    EXPECT_EQ(manager.InfoText(), "Secret key has been deleted successfully.");
    EXPECT_EQ(KeyRows(manager), (std::vector<std::string>{"a | DES | True | ", "c | DES | True | ", "d | DES | True | "}));
    EXPECT_EQ(ButtonStates(manager), "+--+");

    // Delete All failing at the second key: the first is gone, all rows stay.
    ChangeToken([](Token &token) {
      auto &objects = token.objects;
      std::size_t seen = 0;
      for (auto it = objects.begin(); it != objects.end(); ++it) {
        // The class test comes first, so seen counts secret keys only: a gives 0 and is kept, c
        // gives 1 and is erased.
        if (simtoken::UlongAttribute(*it, CKA_CLASS) == CKO_SECRET_KEY && seen++ == 1) {
          objects.erase(it);
          // Erasing invalidates the iterator, so the loop must end here.
          break;
        }
      }
    });
    m_answers.Plan(true);
    Click(manager, "ID_BTN_DELETE_ALL");
    EXPECT_EQ(manager.InfoText(), "Failed to delete all secret keys. The specified object handle is not valid.");
    EXPECT_EQ(KeyRows(manager).size(), 3u);
    EXPECT_EQ(Keys().size(), 1u);

    // The first row's key went in that Delete All: deleting it fails, and no rows change.
    SelectKeyRow(manager, 0);
    m_answers.Plan(true);
    Click(manager, "ID_BTN_DELETE");
    EXPECT_EQ(manager.InfoText(), "Failed to delete the secret key. The specified object handle is not valid.");
    EXPECT_EQ(KeyRows(manager).size(), 3u);
  });
  // One message per planned answer, in order: the refused delete, the delete of b, Delete All, and
  // the delete of a, which was already gone.
  ASSERT_EQ(m_answers.Messages().size(), 4u);
  EXPECT_NE(Said(m_answers.Messages()[1]).Find("Do you still want to continue?"), wxNOT_FOUND) << m_answers.Messages()[1];
  EXPECT_NE(Said(m_answers.Messages()[1]).Find("created this secret key to stop working."), wxNOT_FOUND);
  EXPECT_NE(Said(m_answers.Messages()[2]).Find("created these secret keys to stop working."), wxNOT_FOUND);
}

// Both the question and the success text use the singular for one key and the plural for several,
// so Delete All is run with one key and then with three.
TEST_F(SecretKeyActions, DeleteAllTextsFollowTheCount) {
  StartLoggedIn();
  PutKeys(Root(), {{"only", CKK_DES, 8, {}}});
  OpenSecretKeyManager([&](SecretKeyManagerDlg &manager) {
    m_answers.Plan(false);
    Click(manager, "ID_BTN_DELETE_ALL");
    EXPECT_EQ(manager.InfoText(), "No secret key has been deleted because the operation was cancelled. ");
    m_answers.Plan(true);
    Click(manager, "ID_BTN_DELETE_ALL");
    EXPECT_EQ(manager.InfoText(), "Secret key has been deleted successfully.");
    EXPECT_TRUE(KeyRows(manager).empty());
    EXPECT_EQ(ButtonStates(manager), "+---");
    // Three keys added with the dialog's defaults; the list was just emptied, so exactly three
    // rows follow.
    for (int i = 0; i < 3; ++i) {
      manager.SetPropertiesRunner(UserFills({}));
      Click(manager, "ID_BTN_ADD");
    }
    ASSERT_EQ(KeyRows(manager).size(), 3u);
    m_answers.Plan(true);
    Click(manager, "ID_BTN_DELETE_ALL");
    EXPECT_EQ(manager.InfoText(), "All secret keys have been deleted successfully.");
  });
  EXPECT_TRUE(Keys().empty());
  // The first message was asked with one key in the list, the last with three.
  EXPECT_NE(Said(m_answers.Messages().front()).Find("created this secret key"), wxNOT_FOUND);
  EXPECT_NE(Said(m_answers.Messages().back()).Find("created these secret keys"), wxNOT_FOUND);
}

TEST_F(SecretKeyActions, ALostLoginEndsTheManagerWithAbort) {
  StartLoggedIn();
  PutKeys(Root(), {{"k", CKK_DES, 8, {}}});
  OpenSecretKeyManager([&](SecretKeyManagerDlg &manager) {
    // Logs out from outside while the manager is open; the manager is expected to notice at the
    // next Add and end itself. OpenManagerWindow then finds it no longer modal and sends no close
    // event.
    Sim("logout");
    manager.SetPropertiesRunner(UserFills({}));
    Click(manager, "ID_BTN_ADD");
    EXPECT_FALSE(manager.IsModal()) << "ended with wxID_ABORT";
  });
  EXPECT_EQ(StatusText(), "Secret Key Manager has been closed. Token has been automatically logged out.");
  EXPECT_FALSE(Record().IsLoggedIn());
  // The one key is the one put there at the start, so the Add created nothing.
  EXPECT_EQ(Keys().size(), 1u);
}

TEST_F(SecretKeyActions, AFailedFirstLoadIsShownAndTheManagerStaysOpen) {
  StartLoggedIn();
  PutKeys(Root(), {{"k", CKK_DES, 8, {}}});
  // Set before the manager opens, so that its first load is the one to meet the error.
  polltest::SimControls().InjectFault("C_FindObjectsInit", 1, CKR_DEVICE_ERROR);
  OpenSecretKeyManager([&](SecretKeyManagerDlg &manager) {
    // Only a lost login ends it.
    EXPECT_FALSE(RunUntil([&] { return !manager.IsModal(); }, std::chrono::milliseconds(300)));
    EXPECT_TRUE(wxString(manager.InfoText()).StartsWith("Failed to load secret keys. ")) << manager.InfoText();
    EXPECT_EQ(manager.InfoText().Find("logged out"), wxNOT_FOUND) << manager.InfoText();
    EXPECT_TRUE(KeyRows(manager).empty());
    EXPECT_EQ(StatusText(), "Secret Key Manager is currently active . . .");
  });
  EXPECT_EQ(StatusText(), "Secret Key Manager has been closed.");
  EXPECT_TRUE(Record().IsLoggedIn());
}

TEST_F(SecretKeyActions, AManagerOpenedForASlotWithoutACardListsNothing) {
  StartLoggedIn();
  PutKeys(Root(), {{"k", CKK_DES, 8, {}}});
  // Only the recorded state changes; the token and its key are still in the reader. The empty list
  // therefore comes from the record the manager was opened with.
  Record().stateText = "No Card Present";   // what the slot showed when the manager was opened
  OpenSecretKeyManager([&](SecretKeyManagerDlg &manager) {
    EXPECT_EQ(manager.InfoText().utf8_string(), "There is no token present in the slot. ");
    EXPECT_TRUE(KeyRows(manager).empty());
    EXPECT_EQ(ButtonStates(manager), "+---");
    EXPECT_EQ(StatusText(), "Secret Key Manager is currently active . . .");
  });
}

TEST_F(SecretKeyActions, AFailedEditIsShownAndTheKeyKeepsItsLabel) {
  StartLoggedIn();
  PutKeys(Root(), {{"Payments", CKK_DES2, 16, {0x01}}});
  OpenSecretKeyManager([&](SecretKeyManagerDlg &manager) {
    SelectKeyRow(manager, 0);
    manager.SetPropertiesRunner(UserFills([](SecretKeyPropertiesDlg &dialog) {
      dialogtest::Field(dialog, "ID_TXT_KEY_LABEL").SetValue("Payments 2");
      // Set while the dialog is open, just before Edit is pressed, so that it meets the writing of
      // the changes and not an earlier step.
      polltest::SimControls().InjectFault("C_SetAttributeValue", 1, CKR_DEVICE_ERROR);
    }));
    Click(manager, "ID_BTN_EDIT");
    EXPECT_TRUE(manager.IsModal());
    EXPECT_TRUE(wxString(manager.InfoText()).StartsWith("Failed to edit the secret key. ")) << manager.InfoText();
    // The row must show the old label again, not the text typed into the dialog.
    EXPECT_EQ(KeyRows(manager).at(0), "Payments | DES3 | True | 01");
  });
  const simtoken::Bytes label = Keys().at(0).attributes.at(CKA_LABEL);
  EXPECT_EQ(std::string(label.begin(), label.begin() + 8), "Payments");
  EXPECT_TRUE(Record().IsLoggedIn());
}

}  // namespace
}  // namespace managertest
