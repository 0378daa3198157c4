// The line protocol between the provider and its dialog helper program, one message a
// line: a verb, and after one blank an argument in UTF-8 with '\\', line feed and carriage
// return escaped as "\\\\", "\\n" and "\\r".
//
// Provider to helper, a reader view: "caption T", "text T", "entry T" per entry in list
// order, "select N" (the selected entry, -1 for none), then "show". A PIN view: "kind pin",
// "caption T", "text T" (the red failure text), "limit N", "locked" when only Cancel
// remains, then "show". "end" closes the window. "simulate A" acts for the user (A is open,
// choose N, ok, cancel, escape or close; in a PIN view also type T, paste T, backspace,
// delete, left, right, home, end, shift+home, shift+end, shift+left, shift+right).
// Helper to provider: "dropdown" (the list was opened; a new view is awaited), "ok N"
// (OK with entry N selected), "login P" (Login pressed with the PIN P; a new view or "end"
// is awaited), "editfailed" (the masked edit could not be built) and "cancel" (Cancel,
// Escape or the window closed).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velstor::protocol {

// A message may carry a PIN: its text is wiped when it is destroyed, and the channel wipes
// every buffer a line passed through.
struct Message {
  std::string verb;
  std::string argument;
  Message() = default;
  Message(const Message &) = default;
  Message(Message &&) = default;
  Message &operator=(const Message &) = default;
  Message &operator=(Message &&) = default;
  ~Message();
};

// Overwrites a string's whole storage with zeros and empties it.
void WipeString(std::string &text);

std::string EncodeMessage(std::string_view verb, std::string_view argument = {});
// Nothing for a line that is not a message (an empty verb, a bad escape).
std::optional<Message> DecodeMessage(std::string_view line);

// Lines over a socket or pipe; a broken or closed peer ends the channel, never the process.
class LineChannel {
 public:
  LineChannel(int readFd, int writeFd) : readFd_(readFd), writeFd_(writeFd) {}

  // False once the peer is gone.
  bool Send(std::string_view verb, std::string_view argument = {});
  // The next message; nothing at the end, on an error or when the wait exceeds the
  // timeout (milliseconds, -1 waits for ever).
  std::optional<Message> Receive(int timeoutMs = -1);
  // True when a whole line is buffered or the descriptor has data now.
  bool Readable();
  // The peer is gone (or spoke something that is not the protocol).
  bool Closed() const { return closed_; }

 private:
  bool Fill(int timeoutMs);
  // Drops the first `count` buffered bytes, wiping the storage they leave.
  void ConsumeBuffered(std::size_t count);

  int readFd_;
  int writeFd_;
  std::string buffer_;
  bool closed_ = false;
};

}  // namespace velstor::protocol
