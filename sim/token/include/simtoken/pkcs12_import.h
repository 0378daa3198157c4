// A PFX / PKCS #12 file put on a token: its certificate and its RSA key pair as three
// objects that share one CKA_ID (and so pair by modulus and key index).
#pragma once

#include "simtoken/objects.h"

#include <p11-kit/pkcs11.h>

#include <string>

namespace simtoken {

struct Pkcs12Objects {
  AttributeList certificate;
  AttributeList publicKey;
  AttributeList privateKey;

  Pkcs12Objects() = default;
  Pkcs12Objects(const Pkcs12Objects &) = delete;
  Pkcs12Objects &operator=(const Pkcs12Objects &) = delete;
  ~Pkcs12Objects();  // wipes the private key's attributes
};

// Reads the file. CKR_TRV_CANNOT_OPEN_FILE, CKR_DATA_INVALID (not PKCS #12),
// CKR_PIN_INCORRECT (wrong password), CKR_TRV_CERT_DATA_INVALID (unreadable content or a
// key that is not RSA), CKR_TRV_CERT_NOT_FOUND, CKR_TRV_PRIVATE_KEY_NOT_FOUND.
CK_RV ReadPkcs12(const std::string &path, const std::string &password, Pkcs12Objects *objects);

// Creates the three objects on the token, all or none (CKR_DEVICE_MEMORY when full); key
// indices keep clear of alsoInUse too.
CK_RV StorePkcs12(DeviceState &state, Token &token, const Pkcs12Objects &objects, const ObjectView &alsoInUse = {});

}  // namespace simtoken
