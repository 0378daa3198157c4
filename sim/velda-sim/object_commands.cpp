#include "object_commands.h"

#include "argument_text.h"
#include "device_commands.h"
#include "generated_pkcs12.h"
#include "simtoken/devices.h"
#include "simtoken/objects.h"
#include "simtoken/pkcs12_import.h"
#include "simtoken/state_store.h"
#include "vendor/veld_pkcs11.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace veldasim {
namespace {

// A PFX password from the command line, wiped when it goes out of use.
struct PasswordOption {
  std::string value;
  // Runs on each way out of ReadObjects, including the throws.
  ~PasswordOption() { OPENSSL_cleanse(value.data(), value.size()); }
};

// Two digits make one byte, so an odd count is refused: "0A1B" gives 0A and 1B, and an empty text
// gives an empty ID. After the check stoul sees only hexadecimal digits, and two of them fit in a
// byte.
simtoken::Bytes ParseHexId(const std::string &text) {
  if (text.size() % 2 != 0 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    throw UsageError("--id takes hexadecimal bytes (\"0A1B\", or \"\" for an empty ID), not " + Quoted(text));
  simtoken::Bytes id;
  for (std::size_t i = 0; i < text.size(); i += 2)
    id.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return id;
}

// Replaces the value when the type is already in the list and appends it otherwise, so setting an
// attribute never adds a second entry of its type.
void SetAttribute(simtoken::AttributeList &list, unsigned long type, const simtoken::Bytes &value) {
  for (auto &entry : list) {
    if (entry.first == type) {
      entry.second = value;
      return;
    }
  }
  list.push_back({type, value});
}

// A private folder for the made-up PKCS #12 file, removed with everything in it.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velda-sim-XXXXXX").string();
    // mkdtemp replaces the X characters in the string itself and creates a folder that only its
    // owner can enter. If it fails, the constructor throws and the destructor does not run.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
  }
  ~TemporaryFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the same folder a second time, possibly while the other object still uses
  // it.
  TemporaryFolder(const TemporaryFolder &) = delete;
  TemporaryFolder &operator=(const TemporaryFolder &) = delete;
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

void ReadObjects(const CommandLine &args, simtoken::Pkcs12Objects *objects, std::string *name) {
  PasswordOption password{args.Value("password", "")};
  CK_RV rv = CKR_OK;
  std::string problem;
  if (args.Has("pfx")) {
    if (args.Has("subject") || args.Has("issuer"))
      throw UsageError("--subject and --issuer make a new certificate; a --pfx file brings its own");
    const std::string path = args.Value("pfx", "");
    rv = simtoken::ReadPkcs12(path, password.value, objects, &problem);
    *name = path;
  } else {
    CertificateRequest request;
    request.subject = args.Value("subject", "VELDA Test Certificate");
    request.issuer = args.Value("issuer", "");
    if (request.subject.empty()) throw UsageError("--subject takes a common name, not an empty text");
    const TemporaryFolder folder;
    const std::string path = folder.path() + "/made.p12";
    WriteGeneratedPkcs12(request, path, password.value);
    rv = simtoken::ReadPkcs12(path, password.value, objects, &problem);
    *name = request.subject;
  }
  if (rv == CKR_TRV_CANNOT_OPEN_FILE) throw std::runtime_error("cannot read " + problem);
  if (rv == CKR_PIN_INCORRECT) throw UsageError("the password does not open " + *name);
  if (rv != CKR_OK) {
    char code[24];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(rv));
    throw std::runtime_error("cannot read " + *name + " (" + code + ")");
  }
}

// The objects the options ask for, in the order they go onto the token.
std::vector<const simtoken::AttributeList *> ChosenObjects(const CommandLine &args,
                                                           const simtoken::Pkcs12Objects &objects) {
  const std::string keys = args.Value("keys", "pair");
  if (keys != "pair" && keys != "private" && keys != "public" && keys != "none")
    throw UsageError("--keys takes pair, private, public or none, not " + Quoted(keys));
  // Holds pointers into objects, which must therefore outlive the returned list.
  std::vector<const simtoken::AttributeList *> chosen;
  // The certificate goes first, then the public key, then the private key. With --keys private and
  // --no-cert, the private key alone remains.
  if (!args.Flag("no-cert")) chosen.push_back(&objects.certificate);
  if (keys == "pair" || keys == "public") chosen.push_back(&objects.publicKey);
  if (keys == "pair" || keys == "private") chosen.push_back(&objects.privateKey);
  if (chosen.empty()) throw UsageError("--no-cert with --keys none puts nothing on the token");
  return chosen;
}

// All of them or none.
void StoreObjects(const std::string &reader, const std::vector<const simtoken::AttributeList *> &chosen) {
  simtoken::StateStore::ForSystemRoot().Update([&](simtoken::DeviceState &state) {
    // ResolveReader returns a slot of this same state, so the pointer is not null; the reader may
    // still be empty, which is checked next.
    simtoken::Reader *slot = simtoken::FindReader(state, ResolveReader(state, reader));
    if (!slot->token) throw UsageError("no token is in " + Quoted(reader));
    simtoken::Token &token = *slot->token;
    // Remembers how many objects the token had, as the point to return to if one of the new ones
    // is refused.
    const std::size_t before = token.objects.size();
    for (const simtoken::AttributeList *list : chosen) {
      unsigned long handle = 0;
      const CK_RV rv = simtoken::CreateObject(state, token, *list, &handle);
      if (rv != CKR_OK) {
        // Cuts the list back to its old length. If the third object fails, the two stored before
        // it go as well.
        token.objects.resize(before);
        throw std::runtime_error(rv == CKR_DEVICE_MEMORY ? "the token is full"
                                                         : "the token refused the objects");
      }
    }
  });
}

}  // namespace

// The attributes are set before the objects are stored, because StoreObjects passes the lists on
// as they are at that moment.
void AddCertificateCommand(const CommandLine &args, std::ostream &out) {
  args.ExpectOnly({"pfx", "password", "subject", "issuer", "id", "keys", "no-cert", "default"});
  args.ExpectPositionalCount(1);
  const std::string &reader = args.Require(0, "the reader");
  simtoken::Pkcs12Objects objects;
  std::string name;
  ReadObjects(args, &objects, &name);
  if (args.Has("id")) {
    const simtoken::Bytes id = ParseHexId(args.Value("id", ""));
    // In PKCS #11 a shared CKA_ID is what ties a certificate to its keys, so the three lists get
    // the same one, even if some are not chosen later.
    for (auto *list : {&objects.certificate, &objects.publicKey, &objects.privateKey})
      SetAttribute(*list, CKA_ID, id);
  }
  // The value is a single byte of 1, and it is set on the certificate alone.
  if (args.Flag("default")) SetAttribute(objects.certificate, CKA_TRV_DEFAULT_CERTIFICATE, {1});
  const auto chosen = ChosenObjects(args, objects);
  StoreObjects(reader, chosen);
  out << chosen.size() << " object(s) of \"" << name << "\" put on the token in \"" << reader << "\".\n";
}

void AddDataCommand(const CommandLine &args, std::ostream &out) {
  args.ExpectOnly({"label", "application", "value", "private"});
  args.ExpectPositionalCount(1);
  const std::string &reader = args.Require(0, "the reader");
  const auto text = [](const std::string &value) { return simtoken::Bytes(value.begin(), value.end()); };
  const std::string label = LabelBytes(args.Value("label", "Data"), "--label");
  simtoken::AttributeList data{
      {CKA_CLASS, simtoken::UlongBytes(CKO_DATA)},
      {CKA_TOKEN, simtoken::BoolBytes(true)},
      {CKA_PRIVATE, simtoken::BoolBytes(args.Flag("private"))},
      {CKA_LABEL, text(label)},
      {CKA_APPLICATION, text(args.Value("application", "velda-sim"))},
      {CKA_VALUE, text(args.Value("value", ""))},
  };
  StoreObjects(reader, {&data});
  out << "Data object \"" << args.Value("label", "Data") << "\" put on the token in \"" << reader << "\".\n";
}

}  // namespace veldasim
