// One certificate read for import: everything its public key object and its certificate
// object on the token are made of.
#pragma once

#include <p11-kit/pkcs11.h>

#include <cstddef>

#include <string>
#include <vector>

using ByteVector = std::vector<unsigned char>;

struct X509Info {
  ByteVector publicExponent;  // least significant byte first, in whole 32-bit words
  ByteVector modulus;         // most significant byte first
  CK_ULONG modulusBits = 0;   // significant bits of the modulus
  ByteVector serialNumber;    // the DER INTEGER of the serial number, tag and length included
  ByteVector subject;         // DER of the subject name
  ByteVector issuer;          // DER of the issuer name
  std::string label;          // the subject's display name, UTF-8
  ByteVector value;           // DER of the certificate, encoded from the parsed certificate
  ByteVector id;              // shared by the two objects; pairs them in the certificate list
};

// The size of the random ID drawn for each imported certificate.
inline constexpr std::size_t kImportIdSize = 20;
