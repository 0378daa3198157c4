// A PFX / PKCS #12 file put on a token: its certificate and its RSA key pair as three
// objects that share one CKA_ID (and so pair by modulus and key index).
#pragma once

#include "simtoken/objects.h"

#include <p11-kit/pkcs11.h>

#include <cstddef>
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

// Far above any real PFX file (a key, a certificate and its chain take a few kilobytes).
inline constexpr std::size_t kMostPkcs12Bytes = 1024 * 1024;

// Reads the file, which must be a regular file of at most kMostPkcs12Bytes: a FIFO, a
// device or a folder is refused without waiting on it. CKR_TRV_CANNOT_OPEN_FILE (problem,
// when given, gets the path and the reason), CKR_DATA_INVALID (not PKCS #12),
// CKR_PIN_INCORRECT (wrong password), CKR_TRV_CERT_DATA_INVALID (unreadable content or a
// key that is not RSA), CKR_TRV_CERT_NOT_FOUND, CKR_TRV_PRIVATE_KEY_NOT_FOUND.
CK_RV ReadPkcs12(const std::string &path, const std::string &password, Pkcs12Objects *objects,
                 std::string *problem = nullptr);

// Creates the three objects on the token, all or none (CKR_DEVICE_MEMORY when full); key
// indices keep clear of alsoInUse too.
CK_RV StorePkcs12(DeviceState &state, Token &token, const Pkcs12Objects &objects, const ObjectView &alsoInUse = {});

}  // namespace simtoken
