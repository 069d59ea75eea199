// The install step on real bundles in a temporary directory: the swap (with RENAME_EXCHANGE and
// with its two-rename fallback), leftovers of an interrupted install (at the next install and at
// start-up, with mount points, other users' directories and a directory swapped for a symlink
// among them), and a bundle the user cannot write to. Hostile archives go through the whole client
// in update_client_test.cpp.
#include "platform_linux/install.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "private_tmpfs.h"
#include "testkit.h"

namespace framework::platform_linux {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using update_testkit::Entry;
using update_testkit::TempDir;
using update_testkit::tree_snapshot;

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::permissions(dir.path(), fs::perms(0755));
    fs::create_directories(apps);
    update_testkit::write_bundle(bundle, "0.1.4", "old program");
  }

  InstallRequest request(bool exchange = true) const {
    return {bundle, support::parse_version("0.1.5").value(), "linux-x86_64", {}, exchange};
  }

  std::vector<std::string> apps_listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(apps)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir;
  fs::path apps = dir.path() / "apps";
  fs::path bundle = apps / "quelmor-desktop";
};

// The account without_root takes, and the other user of the tests of ownership.
constexpr uid_t NOBODY = 65534;

// What `body` returns when run in a child process without root: root may write anywhere.
std::string without_root(const std::function<std::string()>& body) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no child";
  if (child == 0) {
    ::close(pipe_ends[0]);
    if (::geteuid() == 0 && (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)) ::_exit(3);
    const std::string message = body();
    (void)!::write(pipe_ends[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string message;
  char buffer[512];
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    message.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the child ended with " + std::to_string(status);
  return message;
}

TEST_F(InstallTest, TheNewBundleTakesTheOldOnesPlaceWithEitherSwap) {
  for (const bool exchange : {true, false}) {
    fs::remove_all(bundle);
    update_testkit::write_bundle(bundle, "0.1.4", "old program");
    const auto archive = update_testkit::tar_gz(update_testkit::bundle_entries("0.1.5", "new"));
    const auto installed = install_bundle(request(exchange), archive);
    ASSERT_TRUE(installed) << installed.error().message();
    EXPECT_EQ(update_testkit::text_of(bundle / "bin" / "quelmor-desktop"), "new");
    EXPECT_THAT(update_testkit::text_of(bundle / "bundle.json"), HasSubstr("\"0.1.5\""));
    EXPECT_FALSE(fs::exists(bundle / "share" / "notes.txt"));  // nothing of the old tree stays
    EXPECT_EQ(fs::read_symlink(bundle / "share" / "icon"), "applications/quelmor-desktop.desktop");
    EXPECT_EQ(fs::status(bundle / "bin" / "quelmor-desktop").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
    EXPECT_EQ(apps_listing(), std::vector<std::string>{"quelmor-desktop"}) << exchange;
  }
}

TEST_F(InstallTest, APathThatIsNoBundleIsRefused) {
  auto missing = request();
  missing.bundle = apps / "elsewhere";
  const auto installed = install_bundle(
      missing, update_testkit::tar_gz(update_testkit::bundle_entries("0.1.5", "new")));
  ASSERT_FALSE(installed);
  EXPECT_THAT(installed.error().message(), HasSubstr("is not a directory"));
}

TEST_F(InstallTest, LeftoversOfAnInterruptedInstallAreRemovedByTheNextOne) {
  const fs::path staging = apps / ".quelmor-desktop.update-AbC123";
  fs::create_directories(staging / "bin");
  std::ofstream(staging / "bin" / "quelmor-desktop") << "half";
  fs::permissions(staging / "bin", fs::perms(0555));
  fs::create_directories(apps / ".quelmor-desktop.update-AbC123.old");
  std::ofstream(apps / "unrelated.txt") << "stays";
  ASSERT_TRUE(install_bundle(
      request(), update_testkit::tar_gz(update_testkit::bundle_entries("0.1.5", "new"))));
  EXPECT_EQ(apps_listing(), (std::vector<std::string>{"quelmor-desktop", "unrelated.txt"}));
}

// At start-up the trees of an install whose process ended before it had cleared them go: the
// installer's own names for directories, and nothing that only resembles them.
TEST_F(InstallTest, StartUpRemovesTheInstallersLeftoversAndNothingElse) {
  const fs::path old_tree = apps / ".quelmor-desktop.update-Zx9Q2b";  // killed after the swap
  update_testkit::write_bundle(old_tree, "0.1.3", "old program");
  fs::permissions(old_tree / "bin", fs::perms(0555));
  fs::create_directories(apps / ".quelmor-desktop.update-AbC123.old" / "share");
  // A symlink of a leftover's name to a tree elsewhere, a file of such a name, and look-alikes.
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(elsewhere / "data");
  std::ofstream(elsewhere / "data" / "file") << "kept";
  fs::create_directory_symlink(elsewhere, apps / ".quelmor-desktop.update-L1nk00");
  std::ofstream(apps / ".quelmor-desktop.update-F1le00") << "a file";
  std::vector<std::string> kept = {
      ".quelmor-desktop.update-AbC12",     ".quelmor-desktop.update-AbC1234",
      ".quelmor-desktop.update-AbC1_3",    ".quelmor-desktop.update-AbC123.bak",
      ".quelmor-desktop.update-AbC12.old", ".quelmor-desktop.update-",
      ".quelmor-desktop.updates-AbC123",   "quelmor-desktop.update-AbC123",
      ".other-app.update-AbC123",
  };
  for (const std::string& name : kept) fs::create_directories(apps / name / "inside");
  const std::string bundle_before = tree_snapshot(bundle);
  const std::string elsewhere_before = tree_snapshot(elsewhere);

  EXPECT_THAT(remove_install_leftovers(bundle), IsEmpty());

  kept.insert(kept.end(), {"quelmor-desktop", ".quelmor-desktop.update-L1nk00",
                           ".quelmor-desktop.update-F1le00"});
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(apps_listing(), kept);
  EXPECT_TRUE(fs::is_directory(apps / ".quelmor-desktop.update-AbC12" / "inside"));
  EXPECT_EQ(tree_snapshot(bundle), bundle_before);
  EXPECT_EQ(tree_snapshot(elsewhere), elsewhere_before);
  EXPECT_TRUE(fs::is_symlink(apps / ".quelmor-desktop.update-L1nk00"));
}

TEST_F(InstallTest, ALeftoverThatCannotBeRemovedIsReported) {
  const fs::path leftover = apps / ".quelmor-desktop.update-Zx9Q2b";
  fs::create_directories(leftover / "bin");
  // The leftover is the removing user's own (without_root's when the test runs as root): only the
  // directory holding it is closed to that user.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(leftover.c_str(), NOBODY, NOBODY), 0);
    ASSERT_EQ(::chown((leftover / "bin").c_str(), NOBODY, NOBODY), 0);
  }
  fs::permissions(apps, fs::perms(0555));
  const std::string reported = without_root([&] {
    std::string texts;
    for (const std::string& problem : remove_install_leftovers(bundle)) texts += problem + "\n";
    return texts;
  });
  fs::permissions(apps, fs::perms(0755));
  EXPECT_EQ(reported, "cannot remove " + leftover.string() + ": Permission denied\n");
}

// The names in `directory`, sorted.
std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

// A tree_snapshot that also shows the mode of `root` itself.
std::string snapshot_with_root(const fs::path& root) {
  struct stat status {};
  ::lstat(root.c_str(), &status);
  return fmt::format(". {:o}\n{}", status.st_mode, tree_snapshot(root));
}

// A leftover's name, or a directory inside a leftover, on which something is mounted: the removal
// stays on the bundle's file system, so nothing of the mounted tree goes, and it says why the
// mount point stays rather than what rmdir answers for it.
TEST_F(InstallTest, StartUpLeavesMountPointsAndSaysSo) {
  const fs::path on_tmpfs = apps / ".quelmor-desktop.update-Tmpfs1";
  const fs::path bound = apps / ".quelmor-desktop.update-Bind01";
  const fs::path holding = apps / ".quelmor-desktop.update-Nest01";
  const fs::path mounted_inside = holding / "share" / "mounted";
  const fs::path shared = dir.path() / "shared";
  fs::create_directory(on_tmpfs);
  const bool prepared = quelmor_desktop::testing::run_in_child(
      [&] { return quelmor_desktop::testing::mount_private_tmpfs(on_tmpfs, "1m"); },
      [&] {
        // A directory of the same file system mounted again elsewhere: the device is the same,
        // only the mount tells it apart.
        const auto bind = [&](const fs::path& target) {
          fs::create_directories(target);
          return ::mount(shared.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
        };
        std::ofstream(on_tmpfs / "data") << "on the tmpfs";
        fs::create_directories(shared / "docs");
        std::ofstream(shared / "docs" / "letter") << "someone's";
        ASSERT_TRUE(bind(bound)) << std::strerror(errno);
        update_testkit::write_bundle(holding, "0.1.3", "old program");
        ASSERT_TRUE(bind(mounted_inside)) << std::strerror(errno);
        const std::string tmpfs_before = snapshot_with_root(on_tmpfs);
        const std::string shared_before = snapshot_with_root(shared);

        EXPECT_EQ(sorted(remove_install_leftovers(bundle)),
                  (std::vector<std::string>{
                      "cannot remove " + bound.string() + ": it is a mount point",
                      "cannot remove " + mounted_inside.string() + ": it is a mount point",
                      "cannot remove " + on_tmpfs.string() + ": it is a mount point",
                  }));
        EXPECT_EQ(snapshot_with_root(on_tmpfs), tmpfs_before);
        EXPECT_EQ(snapshot_with_root(shared), shared_before);
        // The rest of that leftover goes; the mount point and the directories above it stay.
        EXPECT_EQ(names_in(holding), std::vector<std::string>{"share"});
        EXPECT_EQ(names_in(holding / "share"), std::vector<std::string>{"mounted"});
      });
  if (!prepared) GTEST_SKIP() << "see the child's reason above";
}

// In a directory others may write to, a leftover's name may be another account's directory, and
// inside a leftover a directory may be another's. Neither is entered; a file of another user in
// one of the removing user's own directories goes with it.
TEST_F(InstallTest, StartUpLeavesDirectoriesOfOtherUsersAndSaysSo) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a directory to another user takes root";
  const auto give_away = [](const fs::path& root) {
    ASSERT_EQ(::lchown(root.c_str(), NOBODY, NOBODY), 0);
    if (!fs::is_directory(root)) return;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      ASSERT_EQ(::lchown(entry.path().c_str(), NOBODY, NOBODY), 0);
    }
  };
  fs::permissions(apps, fs::perms(01777));
  const fs::path theirs = apps / ".quelmor-desktop.update-Thr001";
  fs::create_directories(theirs / "work");
  std::ofstream(theirs / "work" / "notes") << "theirs";
  fs::permissions(theirs, fs::perms(0777));
  give_away(theirs);
  const fs::path ours = apps / ".quelmor-desktop.update-Our001";
  update_testkit::write_bundle(ours, "0.1.3", "old program");
  const fs::path given = ours / "share" / "given";
  fs::create_directories(given / "deep");
  std::ofstream(given / "deep" / "file") << "theirs";
  give_away(given);
  std::ofstream(ours / "share" / "dropped") << "a file of theirs in a directory of ours";
  give_away(ours / "share" / "dropped");
  const std::string theirs_before = snapshot_with_root(theirs);
  const std::string given_before = snapshot_with_root(given);

  EXPECT_EQ(sorted(remove_install_leftovers(bundle)),
            (std::vector<std::string>{
                "cannot remove " + given.string() + ": it is owned by another user",
                "cannot remove " + theirs.string() + ": it is owned by another user",
            }));
  ASSERT_TRUE(fs::is_directory(theirs));
  ASSERT_TRUE(fs::is_directory(given));
  EXPECT_EQ(snapshot_with_root(theirs), theirs_before);
  EXPECT_EQ(snapshot_with_root(given), given_before);
  EXPECT_EQ(names_in(ours), std::vector<std::string>{"share"});
  EXPECT_EQ(names_in(ours / "share"), std::vector<std::string>{"given"});
}

// A directory in a leftover swapped again and again with a symlink to a directory elsewhere while
// the removal runs: whatever the timing, nothing where the link leads is removed or changed.
TEST_F(InstallTest, ADirectorySwappedForASymlinkDuringTheRemovalIsNotFollowed) {
  const fs::path outside = dir.path() / "outside";
  fs::create_directory(outside);
  for (int i = 0; i < 50; ++i) std::ofstream(outside / fmt::format("file{}", i)) << i;
  fs::permissions(outside, fs::perms(0755));
  const std::string outside_before = snapshot_with_root(outside);
  const fs::path leftover = apps / ".quelmor-desktop.update-Race01";
  const std::string directory = (leftover / "sub").string();
  const std::string link = (leftover / "link").string();
  for (int round = 0; round < 200; ++round) {
    fs::create_directories(leftover / "sub");
    for (int i = 0; i < 20; ++i) std::ofstream(leftover / "sub" / fmt::format("file{}", i)) << i;
    fs::create_directory_symlink(outside, link);
    std::atomic<bool> done = false;
    std::thread swapper([&] {
      while (!done.load()) {
        ::renameat2(AT_FDCWD, directory.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
      }
    });
    // Whether the leftover goes depends on the timing; only what lies outside it matters here.
    (void)remove_install_leftovers(bundle);
    done = true;
    swapper.join();
    ASSERT_EQ(snapshot_with_root(outside), outside_before) << "round " << round;
    fs::remove_all(leftover);
  }
}

// Directories an archive gave no permissions to their owner (no reading, writing or search) do
// not keep a leftover alive: they are the removing user's own, made usable one by one.
TEST_F(InstallTest, StartUpRemovesLeftoversWhoseDirectoriesTheirOwnerMayNotUse) {
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(apps.c_str(), NOBODY, NOBODY), 0);
  }
  const fs::path leftover = apps / ".quelmor-desktop.update-Perm01";
  const std::string reported = without_root([&] {
    for (const unsigned mode : {0000u, 0100u, 0200u, 0300u, 0400u, 0500u, 0600u}) {
      const fs::path inner = leftover / "share" / fmt::format("mode{:o}", mode);
      fs::create_directories(inner / "inner");
      std::ofstream(inner / "inner" / "file") << mode;
      fs::permissions(inner, fs::perms(mode));
    }
    fs::permissions(leftover / "share", fs::perms(0500));
    fs::permissions(leftover, fs::perms(0000));
    std::string texts;
    for (const std::string& problem : remove_install_leftovers(bundle)) texts += problem + "\n";
    if (fs::symlink_status(leftover).type() != fs::file_type::not_found) texts += "it stays\n";
    return texts;
  });
  EXPECT_EQ(reported, "");
}

// Each level of a tree being removed holds a descriptor, so the removal goes only so deep: a
// deeper tree stays and says why, rather than running the process out of descriptors.
TEST_F(InstallTest, ALeftoverDeeperThanTheRemovalGoesStaysAndSaysSo) {
  const struct {
    int levels;
    bool removed;
  } cases[] = {{200, true}, {300, false}};
  for (const auto& c : cases) {
    const fs::path leftover = apps / ".quelmor-desktop.update-Deep01";
    fs::path deepest = leftover;
    for (int level = 0; level < c.levels; ++level) deepest /= "d";
    fs::create_directories(deepest);
    std::ofstream(deepest / "file") << "at the bottom";
    const auto problems = remove_install_leftovers(bundle);
    if (c.removed) {
      EXPECT_THAT(problems, IsEmpty()) << c.levels;
      EXPECT_FALSE(fs::exists(leftover)) << c.levels;
    } else {
      ASSERT_EQ(problems.size(), 1u) << c.levels;
      EXPECT_THAT(problems[0], HasSubstr("it lies more than 256 directories deep"));
      EXPECT_TRUE(fs::exists(deepest / "file"));
    }
    fs::remove_all(leftover);
  }
}

TEST_F(InstallTest, ASymlinkThatLeavesThroughAnotherSymlinkIsRefused) {
  // "up" points at the bundle itself, so "up/.." is the directory above it although, read as
  // text, it never climbs out.
  auto entries = update_testkit::bundle_entries("0.1.5", "new");
  entries.push_back({"quelmor-desktop/up", Entry::Type::symlink, ".", 0777});
  entries.push_back({"quelmor-desktop/out", Entry::Type::symlink, "up/..", 0777});
  const std::string before = tree_snapshot(bundle);
  const auto installed = install_bundle(request(), update_testkit::tar_gz(entries));
  ASSERT_FALSE(installed);
  EXPECT_THAT(installed.error().message(), HasSubstr("symlink out, which leads outside"));
  EXPECT_EQ(tree_snapshot(bundle), before);
  EXPECT_EQ(apps_listing(), std::vector<std::string>{"quelmor-desktop"});
}

TEST_F(InstallTest, ABundleTheUserCannotWriteToFailsAndSaysSo) {
  fs::permissions(apps, fs::perms(0555));
  const std::string before = tree_snapshot(bundle);
  const auto archive = update_testkit::tar_gz(update_testkit::bundle_entries("0.1.5", "new"));
  const std::string message = without_root([&] {
    const auto installed = install_bundle(request(), archive);
    return installed ? std::string("installed") : installed.error().message();
  });
  EXPECT_THAT(message, HasSubstr("this user cannot write to " + apps.string()));
  fs::permissions(apps, fs::perms(0755));
  EXPECT_EQ(tree_snapshot(bundle), before);
  EXPECT_EQ(apps_listing(), std::vector<std::string>{"quelmor-desktop"});
}

// On a file system that runs out of room while the update is unpacked, the write that did not fit
// fails the install with its cause, whichever file it hits, and nothing of the staged tree stays.
// The bundle lives on a small tmpfs of the test's own; the archives are sized to its free room.
TEST_F(InstallTest, AFullDiskWhileUnpackingFailsWithItsCauseAndLeavesTheBundle) {
  const fs::path disk = dir.path() / "disk";
  fs::create_directory(disk);
  const bool prepared = quelmor_desktop::testing::run_in_child(
      [&] { return quelmor_desktop::testing::mount_private_tmpfs(disk, "256k"); },
      [&] {
        const fs::path installed = disk / "quelmor-desktop";
        update_testkit::write_bundle(installed, "0.1.4", "old program");
        const std::string before = tree_snapshot(installed);
        struct statvfs room {};
        ASSERT_EQ(::statvfs(disk.c_str(), &room), 0);
        const std::uint64_t page = room.f_frsize;
        const std::uint64_t free = room.f_bavail * page;
        ASSERT_GT(free, 16 * page);
        // An extra file before bundle.json, the last entry, or after it. The program and the
        // .desktop file take one page each.
        const auto with_extra_file = [](std::uint64_t size, bool last) {
          auto entries = update_testkit::bundle_entries("0.1.5", "new program");
          entries.insert(
              last ? entries.end() : entries.end() - 1,
              Entry{"quelmor-desktop/share/data.bin", Entry::Type::file, "", 0644, size});
          return update_testkit::tar_gz(entries);
        };
        const struct {
          const char* name;
          std::vector<std::uint8_t> archive;
        } cases[] = {
            {"a file larger than the room", with_extra_file(free + 64 * 1024, false)},
            {"a file larger than the room after bundle.json",
             with_extra_file(free + 64 * 1024, true)},
            {"bundle.json after the room is used up", with_extra_file(free - 2 * page, false)},
        };
        for (const auto& c : cases) {
          auto to_disk = request();
          to_disk.bundle = installed;
          const auto result = install_bundle(to_disk, c.archive);
          ASSERT_FALSE(result) << c.name;
          EXPECT_THAT(result.error().message(), HasSubstr("No space left on device")) << c.name;
          EXPECT_THAT(result.error().message(), Not(HasSubstr("is not usable"))) << c.name;
          EXPECT_EQ(tree_snapshot(installed), before) << c.name;
          std::vector<std::string> names;
          for (const auto& entry : fs::directory_iterator(disk)) {
            names.push_back(entry.path().filename().string());
          }
          EXPECT_EQ(names, std::vector<std::string>{"quelmor-desktop"}) << c.name;
        }
      });
  if (!prepared) GTEST_SKIP() << "see the child's reason above";
}

}  // namespace
}  // namespace framework::platform_linux
