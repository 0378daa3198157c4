/*
 * Checks how a verb and its argument become one line of text and back, and how a channel turns a
 * byte stream into such messages. The encoding tests work on strings alone. The channel tests give
 * one end of a connected socket pair to the channel, for both directions, and write raw bytes into
 * the other end, so each test decides where a message is split, broken or cut off.
 */
#include "dialog_protocol.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using velstor::protocol::DecodeMessage;
using velstor::protocol::EncodeMessage;
using velstor::protocol::LineChannel;

TEST(DialogProtocol, TextsSurviveTheirEncoding)
{
  for (const char *argument : {"", "Reader A", "a\\b", "two\nlines", "cr\r", "\\n literally", "tab\there",
                               "caf\xC3\xA9", "trailing\\"}) {
    SCOPED_TRACE(argument);
    const std::string line = EncodeMessage("entry", argument);
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one message, one line";
    auto message = DecodeMessage(std::string_view(line).substr(0, line.size() - 1));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->verb, "entry");
    EXPECT_EQ(message->argument, argument);
  }
}

TEST(DialogProtocol, MalformedLinesAreNoMessages)
{
  for (const char *line : {"", " entry", "entry bad\\escape", "entry ends\\"}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(DecodeMessage(line));
  }
}

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
  // Runs even after a failed SetUp, where the -1 entries keep it from closing descriptors that
  // were never opened.
  void TearDown() override
  {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  void ClosePeer()
  {
    ::close(fds_[1]);
    // TearDown skips -1; a second close could hit an unrelated descriptor that has since taken the
    // same number.
    fds_[1] = -1;
  }
  int fds_[2] = {-1, -1};
};

TEST_F(ChannelTest, MessagesArriveInOrderAcrossPartialWrites)
{
  LineChannel near(fds_[0], fds_[0]);
  // The trailing "sho" has no newline, so it must stay buffered until "w\n" completes the verb
  // "show".
  const std::string bytes = EncodeMessage("entry", "Reader A") + EncodeMessage("select", "0") + "sho";
  ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  auto first = near.Receive(1000);
  auto second = near.Receive(1000);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->argument, "Reader A");
  EXPECT_EQ(second->verb, "select");
  EXPECT_FALSE(near.Receive(50)) << "half a line is no message yet";
  EXPECT_FALSE(near.Closed());
  ASSERT_EQ(::write(fds_[1], "w\n", 2), 2);
  auto third = near.Receive(1000);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->verb, "show");
}

TEST_F(ChannelTest, AGonePeerEndsTheChannelWithoutASignal)
{
  LineChannel near(fds_[0], fds_[0]);
  ClosePeer();
  EXPECT_FALSE(near.Receive(1000));
  EXPECT_TRUE(near.Closed());
  EXPECT_FALSE(near.Send("dropdown")) << "and this process is still alive";
}

TEST_F(ChannelTest, GarbageEndsTheChannel)
{
  LineChannel near(fds_[0], fds_[0]);
  ASSERT_EQ(::write(fds_[1], "entry bad\\q\nok 1\n", 17), 17);
  EXPECT_FALSE(near.Receive(1000));
  EXPECT_TRUE(near.Closed());
  EXPECT_FALSE(near.Receive(1000)) << "nothing is read after it";
}

TEST_F(ChannelTest, AnEndlessLineEndsTheChannel)
{
  LineChannel near(fds_[0], fds_[0]);
  const std::string chunk(1 << 16, 'a');
  // The writer blocks once the socket is full, so it runs beside the reader.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child drops its copy of the reading end; otherwise its blocked write would not fail once
  // the parent closes that end.
  if (child == 0) {
    ::close(fds_[0]);
    for (int i = 0; i < 40; ++i)
      if (::write(fds_[1], chunk.data(), chunk.size()) <= 0) break;
    ::_exit(0);
  }
  EXPECT_FALSE(near.Receive(5000));
  ::close(fds_[0]);
  // With the last reading end closed, a blocked write in the child fails and waitpid can return;
  // -1 keeps TearDown from closing it again.
  fds_[0] = -1;
  int status = 0;
  ::waitpid(child, &status, 0);
}

}  // namespace
