#include "app/managers/data_object_list.h"

#include "app/managers/object_search.h"
#include "token/veld_cryptoki.h"

#include <wx/intl.h>
#include <wx/strconv.h>

#include <algorithm>
#include <array>
#include <cstring>

wxString DataObjectText(const unsigned char *bytes, CK_ULONG length)
{
  if (length == 0 || length == CK_UNAVAILABLE_INFORMATION) return _("<NONE>");
  const void *zero = std::memchr(bytes, 0, length);
  const std::size_t size = zero ? static_cast<std::size_t>(static_cast<const unsigned char *>(zero) - bytes)
                                : static_cast<std::size_t>(length);
  return wxString(reinterpret_cast<const char *>(bytes), wxConvISO8859_1, size);
}

void DataObjectList::Clear()
{
  m_hObjects.clear();
  m_objects.clear();
}

CK_RV DataObjectList::Load(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session, CK_SLOT_ID slotId)
{
  Clear();
  CK_RV rv = cryptoki.RefreshTokenFlag(slotId);
  if (rv != CKR_OK) return rv;
  CK_OBJECT_CLASS dataClass = CKO_DATA;
  CK_ATTRIBUTE match{CKA_CLASS, &dataClass, sizeof dataClass};
  std::vector<CK_OBJECT_HANDLE> handles;
  rv = FindListedObjects(cryptoki, session, &match, 1, handles);
  if (rv != CKR_OK) return rv;
  for (CK_OBJECT_HANDLE handle : handles) {
    std::array<unsigned char, kDataObjectTextBytes> label{};
    std::array<unsigned char, kDataObjectTextBytes> application{};
    std::array<unsigned char, kDataObjectTextBytes> objectId{};
    CK_BBOOL isPrivate = CK_TRUE;
    CK_ATTRIBUTE read[] = {
        {CKA_LABEL, label.data(), label.size()},
        {CKA_APPLICATION, application.data(), application.size()},
        {CKA_OBJECT_ID, objectId.data(), objectId.size()},
        {CKA_PRIVATE, &isPrivate, sizeof isPrivate},
    };
    rv = cryptoki.GetAttributeValue(session, handle, read, 4);
    if (rv != CKR_OK) return rv;
    DataObjectInfo info;
    info.strLabel = DataObjectText(label.data(), read[0].ulValueLen);
    info.strApplication = DataObjectText(application.data(), read[1].ulValueLen);
    info.strObjectId = DataObjectText(objectId.data(), read[2].ulValueLen);
    info.bIsPublic = read[3].ulValueLen == sizeof isPrivate && isPrivate == CK_FALSE;
    m_hObjects.push_back(handle);
    m_objects.push_back(info);
  }
  return CKR_OK;
}
