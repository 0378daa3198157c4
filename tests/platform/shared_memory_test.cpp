/*
 * Checks named shared memory from creation through opening and mapping to closing and removal.
 * Create, open and map calls return an error code beside the handle or view, and the tests check
 * the code before they use the rest. The name belongs to the creator: closing its handle removes
 * the name, while closing an opener's handle does not. Names are kept apart by the system root
 * that the fixture puts into the environment, so a test can reuse a name that another test used.
 */
#include "platform/shared_memory.h"

#include "system_root_fixture.h"

#include <cstdint>
#include <cstring>
#include <filesystem>

namespace {

class SharedMemoryTest : public SystemRootTest {
 protected:
  // Valid only for a view of at least four bytes, which is why the objects mapped here are created
  // with size 4. The pointer belongs to the view.
  static std::uint32_t *Word(const platform::SharedMemoryView &view) {
    return static_cast<std::uint32_t *>(view.Data());
  }
};

TEST_F(SharedMemoryTest, AnOpenerSeesTheCreatorsBytes) {
  auto created = platform::CreateSharedMemory("KVSNFLAG", 4);
  ASSERT_EQ(created.error, ERROR_SUCCESS);
  auto creatorView = platform::MapSharedMemory(created.memory, 4);
  ASSERT_EQ(creatorView.error, ERROR_SUCCESS);
  EXPECT_EQ(*Word(creatorView.view), 0u) << "created zero-filled";

  auto opened = platform::OpenSharedMemory("KVSNFLAG");
  ASSERT_EQ(opened.error, ERROR_SUCCESS);
  auto openerView = platform::MapSharedMemory(opened.memory, 0);
  ASSERT_EQ(openerView.error, ERROR_SUCCESS);
  EXPECT_EQ(openerView.view.Size(), 4u) << "0 maps the whole object";

  *Word(openerView.view) = 0x10000001;
  EXPECT_EQ(*Word(creatorView.view), 0x10000001u);
  opened.memory.Close();
  *Word(openerView.view) = 0x11000001;  // a view outlives the closed handle
  EXPECT_EQ(*Word(creatorView.view), 0x11000001u);
}

TEST_F(SharedMemoryTest, TheCreatorsCloseRemovesTheName) {
  auto created = platform::CreateSharedMemory("KVSNFLAG", 4);
  ASSERT_EQ(created.error, ERROR_SUCCESS);
  // Creating never falls back to opening: a name in use is refused even if the size is the same.
  EXPECT_EQ(platform::CreateSharedMemory("KVSNFLAG", 4).error, ERROR_ALREADY_EXISTS);
  auto opened = platform::OpenSharedMemory("KVSNFLAG");
  ASSERT_EQ(opened.error, ERROR_SUCCESS);
  opened.memory.Close();
  EXPECT_EQ(platform::OpenSharedMemory("KVSNFLAG").error, ERROR_SUCCESS) << "an opener's close keeps it";

  // Only the creator's handle is left to close. Afterwards the name gives the same error as one
  // that was never made, so an opener cannot tell the two apart.
  created.memory.Close();
  EXPECT_EQ(platform::OpenSharedMemory("KVSNFLAG").error, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(platform::OpenSharedMemory("NEVERMADE").error, ERROR_FILE_NOT_FOUND);
}

TEST_F(SharedMemoryTest, TwoSystemRootsNeverMeetButTwoSpellingsOfOneDo) {
  const auto first = root_ + "/first";
  const auto second = root_ + "/second";
  std::filesystem::create_directories(first);
  std::filesystem::create_directories(second);
  // A second path to the first root, used below to show that the folder counts and not its
  // spelling.
  std::filesystem::create_directory_symlink(first, root_ + "/alias");

  ::setenv("VELDA_SYSTEM_ROOT", first.c_str(), 1);
  // This handle stays open to the end of the test. Otherwise the failed open under the second root
  // would prove nothing, as the name would be gone anyway.
  auto inFirst = platform::CreateSharedMemory("KVSNFLAG", 4);
  ASSERT_EQ(inFirst.error, ERROR_SUCCESS);

  ::setenv("VELDA_SYSTEM_ROOT", second.c_str(), 1);
  EXPECT_EQ(platform::OpenSharedMemory("KVSNFLAG").error, ERROR_FILE_NOT_FOUND);
  auto inSecond = platform::CreateSharedMemory("KVSNFLAG", 4);
  EXPECT_EQ(inSecond.error, ERROR_SUCCESS);

  ::setenv("VELDA_SYSTEM_ROOT", (root_ + "/alias/").c_str(), 1);
  // The path differs from the first root by the link and by the trailing slash, yet it finds the
  // object created there.
  EXPECT_EQ(platform::OpenSharedMemory("KVSNFLAG").error, ERROR_SUCCESS);
  ::setenv("VELDA_SYSTEM_ROOT", root_.c_str(), 1);
}

TEST_F(SharedMemoryTest, BadNamesSizesAndViewsAreRefused) {
  // The bad names are an empty one, one with a slash and one of 201 characters. Creating and
  // opening must refuse them with the same error, so that a bad name is not mistaken for a missing
  // object.
  const struct {
    std::string name;
    DWORD error;
  } names[] = {{"", ERROR_INVALID_NAME}, {"a/b", ERROR_INVALID_NAME}, {std::string(201, 'n'), ERROR_INVALID_NAME}};
  for (const auto &c : names) {
    EXPECT_EQ(platform::CreateSharedMemory(c.name, 4).error, c.error) << c.name;
    EXPECT_EQ(platform::OpenSharedMemory(c.name).error, c.error) << c.name;
  }
  EXPECT_EQ(platform::CreateSharedMemory("EMPTY", 0).error, ERROR_INVALID_PARAMETER);

  auto created = platform::CreateSharedMemory("SMALL", 4);
  ASSERT_EQ(created.error, ERROR_SUCCESS);
  // Beyond the object's end a view would fault on first touch.
  EXPECT_EQ(platform::MapSharedMemory(created.memory, 5).error, ERROR_INVALID_PARAMETER);
  // A default-constructed SharedMemory holds no object to map.
  EXPECT_EQ(platform::MapSharedMemory(platform::SharedMemory{}, 4).error, ERROR_INVALID_PARAMETER);
}

TEST_F(SharedMemoryTest, ALeftOverNameCanBeRemoved) {
  auto created = platform::CreateSharedMemory("KVSNFLAG", 4);
  ASSERT_EQ(created.error, ERROR_SUCCESS);
  // The name can be removed while the creator's handle is still open. That handle keeps its
  // object, and the name becomes free for a new one.
  EXPECT_EQ(platform::RemoveSharedMemory("KVSNFLAG"), ERROR_SUCCESS);
  EXPECT_EQ(platform::OpenSharedMemory("KVSNFLAG").error, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(platform::RemoveSharedMemory("KVSNFLAG"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(platform::CreateSharedMemory("KVSNFLAG", 4).error, ERROR_SUCCESS) << "the name is free again";
}

TEST_F(SharedMemoryTest, AnObjectCreatedAnewUnderTheSameNameHasAnotherId) {
  EXPECT_EQ(platform::SharedMemory{}.Id(), std::nullopt);
  auto first = platform::CreateSharedMemory("KVSNFLAG", 4);
  ASSERT_EQ(first.error, ERROR_SUCCESS);
  auto opened = platform::OpenSharedMemory("KVSNFLAG");
  ASSERT_EQ(opened.error, ERROR_SUCCESS);
  // Two empty ids would compare equal, so the next check means something only once this one has a
  // value.
  ASSERT_TRUE(first.memory.Id().has_value());
  EXPECT_EQ(opened.memory.Id(), first.memory.Id()) << "one object, two handles";

  // A killed creator's name removed and made again, as a new program does; the old object
  // stays open here, so its id cannot be handed out again.
  ASSERT_EQ(platform::RemoveSharedMemory("KVSNFLAG"), ERROR_SUCCESS);
  auto second = platform::CreateSharedMemory("KVSNFLAG", 4);
  ASSERT_EQ(second.error, ERROR_SUCCESS);
  auto reopened = platform::OpenSharedMemory("KVSNFLAG");
  ASSERT_EQ(reopened.error, ERROR_SUCCESS);
  EXPECT_EQ(reopened.memory.Id(), second.memory.Id());
  // Same name, different objects: "opened" still holds the first one. Comparing ids is how a
  // holder can notice that its object has been replaced under the name.
  EXPECT_NE(reopened.memory.Id(), opened.memory.Id());
  opened.memory.Close();
  EXPECT_EQ(opened.memory.Id(), std::nullopt);
}

}  // namespace
