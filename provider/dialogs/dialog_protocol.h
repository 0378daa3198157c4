// The line protocol between the provider and its dialog helper program, one message a
// line: a verb, and after one blank an argument in UTF-8 with '\\', line feed and carriage
// return escaped as "\\\\", "\\n" and "\\r".
//
// Provider to helper, a view: "caption T", "text T", "entry T" per entry in list order,
// "select N" (the selected entry, -1 for none), then "show". "end" closes the window.
// "simulate A" acts for the user (A is open, choose N, ok, cancel, escape or close).
// Helper to provider: "dropdown" (the list was opened; a new view is awaited), "ok N"
// (OK with entry N selected) and "cancel" (Cancel, Escape or the window closed).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velstor::protocol {

struct Message {
  std::string verb;
  std::string argument;
};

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

  int readFd_;
  int writeFd_;
  std::string buffer_;
  bool closed_ = false;
};

}  // namespace velstor::protocol
