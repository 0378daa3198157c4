/*
 * Turns messages into escaped lines and back, and moves them over a pair of descriptors. Received
 * bytes gather in one buffer, from which whole lines are cut, decoded and wiped; a read happens
 * when no whole line is buffered. The closed flag is shared by both directions: once a write
 * fails, the input ends or a line cannot be decoded, sending stops and nothing more is read.
 */
#include "dialog_protocol.h"

#include "platform/memory_protection.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velstor::protocol {
namespace {

constexpr std::size_t kMaxLine = 1 << 20;   // far beyond any view; a longer one is garbage

bool WriteAll(int fd, const std::string &data)
{
  std::size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL makes a socket whose peer is gone return an error instead of raising SIGPIPE. A
    // pipe is refused with ENOTSOCK, and the next line then uses write. Either call may take part
    // of the data, so the loop goes on from the count done.
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

Message::~Message()
{
  WipeString(verb);
  WipeString(argument);
}

void WipeString(std::string &text)
{
  // Growing to the capacity reaches bytes left beyond the current length by an earlier, longer
  // text, and does not reallocate.
  text.resize(text.capacity());
  platform::SecureZero(text.data(), text.size());
  text.clear();
}

std::string EncodeMessage(std::string_view verb, std::string_view argument)
{
  std::string line;
  // Worst case is every argument byte doubled, plus the blank and the line feed: verb "type" with
  // a three-byte argument reserves 4 + 6 + 2 = 12.
  line.reserve(verb.size() + 2 * argument.size() + 2);   // no reallocation leaves a copy behind
  line += verb;
  if (!argument.empty()) line += ' ';
  for (char c : argument) {
    if (c == '\\')
      line += "\\\\";
    else if (c == '\n')
      line += "\\n";
    else if (c == '\r')
      line += "\\r";
    else
      line += c;
  }
  line += '\n';
  return line;
}

std::optional<Message> DecodeMessage(std::string_view line)
{
  const std::size_t blank = line.find(' ');
  Message message;
  message.verb = std::string(line.substr(0, blank));
  if (message.verb.empty()) return std::nullopt;
  if (blank == std::string_view::npos) return message;
  message.argument.reserve(line.size());   // no reallocation leaves a copy behind
  // Only the first blank separates, so "text two words" yields the argument "two words".
  for (std::size_t i = blank + 1; i < line.size(); ++i) {
    if (line[i] != '\\') {
      message.argument += line[i];
      continue;
    }
    if (++i == line.size()) return std::nullopt;
    switch (line[i]) {
      case '\\': message.argument += '\\'; break;
      case 'n': message.argument += '\n'; break;
      case 'r': message.argument += '\r'; break;
      default: return std::nullopt;
    }
  }
  return message;
}

bool LineChannel::Send(std::string_view verb, std::string_view argument)
{
  if (closed_) return false;
  std::string line = EncodeMessage(verb, argument);
  if (!WriteAll(writeFd_, line)) closed_ = true;
  WipeString(line);
  return !closed_;
}

// Does one wait and at most one read. A timeout returns false with the channel still open; end of
// input or a read error also closes it.
bool LineChannel::Fill(int timeoutMs)
{
  pollfd wait{readFd_, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&wait, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  char chunk[4096];
  ssize_t n;
  do {
    n = ::read(readFd_, chunk, sizeof chunk);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(n));
  platform::SecureZero(chunk, static_cast<std::size_t>(n));
  return true;
}

std::optional<Message> LineChannel::Receive(int timeoutMs)
{
  for (;;) {
    // Buffered lines are served before the closed flag is looked at, so messages that arrived
    // ahead of the peer's exit are still delivered.
    const std::size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      ConsumeBuffered(end + 1);
      std::optional<Message> message = DecodeMessage(line);
      WipeString(line);
      if (!message) {
        closed_ = true;   // the peer does not speak the protocol: nothing after it counts
        WipeString(buffer_);
      }
      return message;
    }
    if (buffer_.size() > kMaxLine) {
      closed_ = true;
      WipeString(buffer_);
    }
    if (closed_ || !Fill(timeoutMs)) return std::nullopt;
  }
}

// With "ab\ncd\n" and a count of 3, erase leaves "cd\n"; growing back to 6 zeroes the three stale
// bytes, and shrinking to 3 restores the length. The count must not exceed the buffered size.
void LineChannel::ConsumeBuffered(std::size_t count)
{
  const std::size_t size = buffer_.size();
  buffer_.erase(0, count);
  // The bytes that moved down leave their old copies behind the new end: zero them.
  buffer_.resize(size, '\0');
  buffer_.resize(size - count);
}

bool LineChannel::Readable()
{
  if (buffer_.find('\n') != std::string::npos) return true;
  if (closed_) return true;   // Receive reports the end at once
  pollfd wait{readFd_, POLLIN, 0};
  // A hang-up also counts as ready, so the caller goes on to Receive and learns of the end there.
  // Part of a line counts too, and Receive may then return nothing on an open channel.
  return ::poll(&wait, 1, 0) > 0;
}

}  // namespace velstor::protocol
