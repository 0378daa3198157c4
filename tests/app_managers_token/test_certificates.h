// Certificates and PKCS#7 files made on the spot for the import tests.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>
#include <vector>

namespace importtest {

using Bytes = std::vector<unsigned char>;

struct PkeyFree {
  void operator()(EVP_PKEY *key) const;
};
using KeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

KeyPtr MakeRsaKey(int bits, unsigned long exponent = 65537);
KeyPtr MakeEcKey();

struct CertificateSpec {
  std::string commonName = "Import Test";
  std::string serialHex = "1267";  // hexadecimal, as OpenSSL's BN_hex2bn reads it
};

// A self-signed certificate of the key, DER-encoded.
Bytes MakeCertificate(EVP_PKEY *key, const CertificateSpec &spec = {});
// A certificate of the key issued by a CA named by the common name issuerName.
Bytes MakeIssuedCertificate(EVP_PKEY *key, const CertificateSpec &spec, EVP_PKEY *issuerKey,
                            const std::string &issuerName);
// The same as PEM text.
Bytes ToPem(const Bytes &der);
// A certificates-only signedData structure (as a P7B file holds), DER-encoded.
Bytes MakePkcs7(const std::vector<Bytes> &certificates);
// A PKCS#7 structure of type data, without certificates.
Bytes MakePkcs7Data();

// The DER INTEGER of the certificate's serial number, as OpenSSL encodes it.
Bytes SerialDer(const Bytes &certificate);
Bytes SubjectDer(const Bytes &certificate);
Bytes IssuerDer(const Bytes &certificate);
// The RSA modulus of the key, most significant byte first.
Bytes ModulusOf(EVP_PKEY *key);

void WriteFile(const std::string &path, const Bytes &bytes);

}  // namespace importtest
