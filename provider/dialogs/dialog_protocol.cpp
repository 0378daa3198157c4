#include "dialog_protocol.h"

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
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string EncodeMessage(std::string_view verb, std::string_view argument)
{
  std::string line(verb);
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
  if (!WriteAll(writeFd_, EncodeMessage(verb, argument))) closed_ = true;
  return !closed_;
}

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
  return true;
}

std::optional<Message> LineChannel::Receive(int timeoutMs)
{
  for (;;) {
    const std::size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      std::optional<Message> message = DecodeMessage(line);
      if (!message) {
        closed_ = true;   // the peer does not speak the protocol: nothing after it counts
        buffer_.clear();
      }
      return message;
    }
    if (buffer_.size() > kMaxLine) {
      closed_ = true;
      buffer_.clear();
    }
    if (closed_ || !Fill(timeoutMs)) return std::nullopt;
  }
}

bool LineChannel::Readable()
{
  if (buffer_.find('\n') != std::string::npos) return true;
  if (closed_) return true;   // Receive reports the end at once
  pollfd wait{readFd_, POLLIN, 0};
  return ::poll(&wait, 1, 0) > 0;
}

}  // namespace velstor::protocol
