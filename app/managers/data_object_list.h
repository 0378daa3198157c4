// One load of a token's data objects (at most ten) for the data object manager. Only the
// texts it shows and the private flag are read: a data object's value never comes into the
// program's memory, so neither a private value is held nor a long one fails the list.
#pragma once

#include <p11-kit/pkcs11.h>
#include <wx/string.h>

#include <cstddef>
#include <vector>

class VELDACryptoki;

struct DataObjectInfo {
  bool bIsPublic = false;   // CKA_PRIVATE is FALSE
  wxString strApplication;  // or the translated "<NONE>"
  wxString strObjectId;     // the DER bytes as characters, or "<NONE>"
  wxString strLabel;        // or "<NONE>"
};

// The buffer of each text attribute; a longer one fails the read (CKR_BUFFER_TOO_SMALL).
inline constexpr std::size_t kDataObjectTextBytes = 128;

class DataObjectList {
public:
  void Clear();
  // The token's flags are refreshed first; the first failing CK_RV ends the load, and the
  // records then hold the objects read before it.
  CK_RV Load(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session, CK_SLOT_ID slotId);

  const std::vector<DataObjectInfo> &Objects() const { return m_objects; }
  const std::vector<CK_OBJECT_HANDLE> &Handles() const { return m_hObjects; }
  std::size_t Count() const { return m_objects.size(); }

private:
  std::vector<CK_OBJECT_HANDLE> m_hObjects;
  std::vector<DataObjectInfo> m_objects;
};

// A text attribute as shown: the bytes up to the first zero byte, at most length of them,
// each the character of the same code; "<NONE>" (translated) for a length of 0.
wxString DataObjectText(const unsigned char *bytes, CK_ULONG length);
