// The exported test hooks (dialog_hooks.h). Nothing thrown leaves them.
#include "dialog_hooks.h"

#include "host_choice.h"
#include "scripted_host.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// The scripted host the hooks set, for its transcript.
struct ScriptChoice {
  // Guards host, and stays held while the host is handed to UseDialogHost, so that two hooks on
  // different threads cannot leave the transcript belonging to one host and the dialogs to
  // another.
  std::mutex mutex;
  std::shared_ptr<velstor::ScriptedDialogHost> host;
};

ScriptChoice &Script()
{
  static ScriptChoice choice;
  return choice;
}

std::string JoinedTranscript()
{
  ScriptChoice &choice = Script();
  std::lock_guard<std::mutex> lock(choice.mutex);
  std::string text;
  // With no scripted host set, the transcript is empty rather than an error.
  if (!choice.host) return text;
  for (const std::string &line : choice.host->Transcript()) text += line + '\n';
  return text;
}

}  // namespace

int VelstorUseScriptedDialogs(const char *script, VelstorDialogStepHook hook, void *context)
{
  if (!script) return -1;
  try {
    // The script is parsed before anything is changed, so a malformed one returns -1 and leaves
    // the earlier host in place.
    auto steps = velstor::ParseDialogScript(script);
    if (!steps) return -1;
    velstor::ScriptedDialogHost::StepHook stepHook;
    // Only the raw context pointer is kept, so it must stay valid for as long as the host can call
    // the hook.
    if (hook) stepHook = [hook, context](const std::string &line) { hook(line.c_str(), context); };
    auto host = std::make_shared<velstor::ScriptedDialogHost>(std::move(*steps), std::move(stepHook));
    ScriptChoice &choice = Script();
    std::lock_guard<std::mutex> lock(choice.mutex);
    choice.host = host;
    velstor::UseDialogHost(host);
    return 0;
  } catch (...) {
    return -1;
  }
}

void VelstorUseWindowDialogs(void)
{
  ScriptChoice &choice = Script();
  std::lock_guard<std::mutex> lock(choice.mutex);
  choice.host.reset();
  velstor::UseDialogHost(nullptr);
}

size_t VelstorDialogTranscript(char *buffer, size_t capacity)
{
  try {
    const std::string text = JoinedTranscript();
    if (buffer && capacity > 0) {
      // One byte is kept for the terminator: a 10-byte transcript with capacity 4 copies 3 bytes.
      const size_t copied = std::min(text.size(), capacity - 1);
      std::memcpy(buffer, text.data(), copied);
      buffer[copied] = '\0';
    }
    // The full length is returned even when the copy was cut, so a caller can pass a null buffer
    // first and then allocate the result plus one.
    return text.size();
  } catch (...) {
    if (buffer && capacity > 0) buffer[0] = '\0';
    return 0;
  }
}
