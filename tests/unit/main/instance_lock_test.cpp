#include "main/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "../logging/temp_dir.h"

namespace quelmor_desktop {
namespace {

mode_t mode_of(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(InstanceLock, TheFirstTakerHoldsItAndEveryLaterOneFindsItHeld) {
  testing::TempDir home;
  const auto logs = home.path() / ".quelmor" / "logs";
  ASSERT_EQ(lock_instance(logs), InstanceLock::taken);
  // Made like the log's own start-up makes them: private directories, a private file.
  EXPECT_EQ(mode_of(home.path() / ".quelmor"), 0700u);
  EXPECT_EQ(mode_of(logs), 0700u);
  EXPECT_EQ(mode_of(instance_lock_path(logs)), 0600u);
  // A lock belongs to its open file, so a second taker in the same process is refused too.
  EXPECT_EQ(lock_instance(logs), InstanceLock::held_elsewhere);
  EXPECT_EQ(lock_instance(logs), InstanceLock::held_elsewhere);
}

TEST(InstanceLock, APlantedSymlinkIsRefusedAndItsTargetLeftAlone) {
  testing::TempDir home;
  const auto logs = home.path() / "logs";
  std::filesystem::create_directories(logs);
  const auto target = home.path() / "elsewhere";
  std::filesystem::create_symlink(target, instance_lock_path(logs));
  const auto locked = lock_instance(logs);
  ASSERT_FALSE(locked.has_value());
  EXPECT_NE(locked.error().find(instance_lock_path(logs).string()), std::string::npos)
      << locked.error();
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(InstanceLock, ALogDirectoryThatCannotBeMadeIsAnError) {
  testing::TempDir home;
  std::ofstream(home.path() / "file") << "not a directory";
  EXPECT_FALSE(lock_instance(home.path() / "file" / "logs").has_value());
}

}  // namespace
}  // namespace quelmor_desktop
