/*
 * Erases key bytes and reaches the module through the function list that CryptokiLibrary hands
 * out.
 */
#include "token_objects/cryptoki_object.h"

#include "cryptoki_library.h"

#include <openssl/crypto.h>

namespace velstor {

void WipeBuffer(ByteBuffer &buffer) {
  // clear() alone would leave the old bytes in the vector's storage, so they are overwritten
  // first.
  if (!buffer.empty()) OPENSSL_cleanse(buffer.data(), buffer.size());
  buffer.clear();
}

CK_FUNCTION_LIST &CryptokiObject::Functions() const { return *cryptoki_->Locked(); }

CK_RV CryptokiObject::Destroy() {
  if (session_ == 0 || handle_ == 0 || !cryptoki_) return CKR_ARGUMENTS_BAD;
  const CK_RV rv = Functions().C_DestroyObject(session_, handle_);
  // Forgotten whatever the module answers, so a second call returns CKR_ARGUMENTS_BAD.
  handle_ = 0;
  return rv;
}

}  // namespace velstor
