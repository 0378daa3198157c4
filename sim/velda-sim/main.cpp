// velda-sim: the outside world of a system root, by hand.
#include "argument_text.h"
#include "command_line.h"
#include "device_commands.h"
#include "object_commands.h"
#include "root_setup.h"
#include "simtoken/counters.h"
#include "simtoken/devices.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

// Kept by hand: a new command or option needs a line here as well as its entry in the tables
// below, and the 2000 ms repeats the default hold time of the move command.
const char kUsage[] =
    "usage: velda-sim [--root DIR] COMMAND [ARGS]\n"
    "  setup [--32-bit] [--pre-sp1] [--no-admin] [--force]\n"
    "                             create the system root (machine facts, vendor registry keys,\n"
    "                             an empty device state)\n"
    "  machine [--32-bit] [--pre-sp1] [--no-admin]\n"
    "                             change the machine facts\n"
    "  add-reader NAME            attach a reader\n"
    "  remove-reader READER       detach a reader (its token is kept as removed)\n"
    "  insert READER [--label L] [--serial S] [--user-pin P] [--so-pin P] [--unsupported]\n"
    "         [--blank]           insert a new token, or a removed one by --serial\n"
    "  remove READER              take the token out of a reader\n"
    "  move FROM TO [--hold-ms N] [--at-once]\n"
    "                             move a token into another, empty reader: taken out, held\n"
    "                             N ms (2000) in no reader, put in; --at-once in one step\n"
    "  logout READER              make the token log its user out\n"
    "  add-cert READER [--pfx FILE] [--password P] [--subject CN] [--issuer CN] [--id HEX]\n"
    "         [--keys pair|private|public|none] [--no-cert] [--default]\n"
    "                             put a certificate with its key pair on the token: from a\n"
    "                             PFX / P12 file, or made on the spot for --subject\n"
    "  add-data READER [--label L] [--application A] [--value V] [--private]\n"
    "                             put a data object on the token\n"
    "  list                       readers and their tokens\n"
    "  show READER | --serial S   one token's state\n"
    "READER is a reader's name or slot ID. DIR defaults to $VELDA_SYSTEM_ROOT.\n";

// The options name the exceptions, so with none given the machine is 64-bit, at SP1 or later, and
// run by an administrator.
platform::MachineFacts FactsFrom(const veldasim::CommandLine &args) {
  platform::MachineFacts facts;
  facts.is64Bit = !args.Flag("32-bit");
  facts.isVersion60Sp1OrLater = !args.Flag("pre-sp1");
  facts.isAdministrator = !args.Flag("no-admin");
  return facts;
}

void Setup(const veldasim::CommandLine &args, std::ostream &out) {
  args.ExpectOnly({"32-bit", "pre-sp1", "no-admin", "force"});
  args.ExpectPositionalCount(0);
  // An existing root is left to SetUpSystemRoot, which is told whether --force was given.
  veldasim::SetUpSystemRoot(FactsFrom(args), args.Flag("force"));
  out << "System root ready at " << platform::SystemRoot() << ".\n";
}

void Machine(const veldasim::CommandLine &args, std::ostream &out) {
  args.ExpectOnly({"32-bit", "pre-sp1", "no-admin"});
  args.ExpectPositionalCount(0);
  // Hands over a complete set of facts. An option left out means its default, not "unchanged":
  // "machine --no-admin" also asks for 64-bit and SP1 or later.
  veldasim::SetMachineFacts(FactsFrom(args));
  out << "Machine facts written.\n";
}

using Command = std::function<void(const veldasim::CommandLine &, std::ostream &)>;

// Maps the first word to its handler. The table is built on first use, and handlers share one
// signature, so Run can call them without knowing which one it has.
const std::map<std::string, Command> &Commands() {
  static const std::map<std::string, Command> commands{
      {"setup", Setup},
      {"machine", Machine},
      {"add-reader", veldasim::AddReaderCommand},
      {"remove-reader", veldasim::RemoveReaderCommand},
      {"insert", veldasim::InsertCommand},
      {"remove", veldasim::RemoveCommand},
      {"move", veldasim::MoveCommand},
      {"logout", veldasim::LogoutCommand},
      {"add-cert", veldasim::AddCertificateCommand},
      {"add-data", veldasim::AddDataCommand},
      {"list", veldasim::ListCommand},
      {"show", veldasim::ShowCommand},
  };
  return commands;
}

// Names without dashes, shared by all commands. A flag missing here would take the next word as
// its value: "setup --force --32-bit" would then lose --32-bit. Which flags a command accepts is
// decided by its own ExpectOnly.
const std::vector<std::string> kFlags{"32-bit", "pre-sp1", "no-admin", "force", "unsupported",
                                      "blank", "help", "at-once", "no-cert", "default",
                                      "private"};

// Every command but setup needs an existing root.
void RequireRoot(const std::string &command) {
  // setup is the command that creates the root, so it cannot be asked to have one already.
  if (command == "setup") return;
  const std::string root = platform::SystemRoot();
  if (!std::filesystem::is_directory(root))
    throw veldasim::UsageError("no system root at " + root + " (run velda-sim setup first)");
}

// Their values are PINs: never quoted in a message.
const std::vector<std::string> kSecretOptions{"--user-pin", "--so-pin", "--password"};

// Takes the words by value because it removes the --root pair from them. The order matters: text
// check, root, help, command lookup, root check, and only then the option parser and the handler.
int Run(std::vector<std::string> words) {
  // Comes before anything else so that no later step stores or prints a word with control
  // characters.
  veldasim::CheckArgumentText(words, kSecretOptions);
  // --root is recognised only as the first word and with a directory after it. A lone --root stays
  // in the list and is refused as an unknown command.
  if (words.size() >= 2 && words[0] == "--root") {
    // The path is made absolute against the current directory, and the 1 lets it replace a value
    // inherited from the environment. This has to happen before SystemRoot is asked below.
    setenv("VELDA_SYSTEM_ROOT", std::filesystem::absolute(words[1]).c_str(), 1);
    words.erase(words.begin(), words.begin() + 2);
  }
  if (words.empty() || words[0] == "--help" || words[0] == "help") {
    std::cout << kUsage;
    // Usage printed for want of a command counts as a user error, exit code 2; asked-for help is a
    // success.
    return words.empty() ? 2 : 0;
  }
  // Looked up before the root is checked, so a mistyped command is reported as such even where no
  // root exists.
  const auto command = Commands().find(words[0]);
  if (command == Commands().end())
    throw veldasim::UsageError("unknown command " + veldasim::Quoted(words[0]));
  RequireRoot(words[0]);
  // The command's name is left out, so positional index 0 is the first word after it.
  const veldasim::CommandLine args({words.begin() + 1, words.end()}, kFlags);
  command->second(args, std::cout);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  try {
    return Run({argv + 1, argv + argc});
  } catch (const veldasim::UsageError &e) {
    std::cerr << "velda-sim: " << e.what() << "\n(velda-sim --help lists the commands)\n";
    return 2;
  } catch (const simtoken::CounterExhausted &e) {
    std::cerr << "velda-sim: " << e.what() << "; nothing was changed\n";
    return 2;
  } catch (const simtoken::DeviceError &e) {
    std::cerr << "velda-sim: " << e.what() << "\n";
    return 1;
  } catch (const std::exception &e) {
    std::cerr << "velda-sim: " << e.what() << "\n";
    return 1;
  }
}
