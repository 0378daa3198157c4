#include "app/managers/secret_key_types.h"

#include <iterator>

#include <wx/intl.h>

const SecretKeyTypeEntry kSecretKeyTypes[5] = {
    {wxTRANSLATE("Single DES"), CKK_DES, 8},   {wxTRANSLATE("Triple DES"), CKK_DES2, 16},
    {wxTRANSLATE("AES 128"), CKK_AES, 16},     {wxTRANSLATE("AES 192"), CKK_AES, 24},
    {wxTRANSLATE("AES 256"), CKK_AES, 32},
};

CK_ULONG KeyLengthOfTypeIndex(int index)
{
  if (index < 0 || index >= static_cast<int>(std::size(kSecretKeyTypes))) return 8;
  return kSecretKeyTypes[index].length;
}

int TypeIndexOfKey(CK_KEY_TYPE keyType, CK_ULONG valueLength)
{
  if (keyType == CKK_DES) return 0;
  if (keyType == CKK_DES2) return 1;
  if (keyType != CKK_AES) return -1;
  for (int i = 2; i < static_cast<int>(std::size(kSecretKeyTypes)); ++i) {
    if (kSecretKeyTypes[i].length == valueLength) return i;
  }
  return -1;
}

wxString SecretKeyTypeName(CK_KEY_TYPE keyType, CK_ULONG valueLength)
{
  switch (keyType) {
    case CKK_DES:
      return "DES";
    case CKK_DES2:
      return "DES3";
    case CKK_AES:
      switch (valueLength) {
        case 16: return "AES 128";
        case 24: return "AES 192";
        case 32: return "AES 256";
        default: return wxString();
      }
    default:
      return "ERROR";
  }
}
