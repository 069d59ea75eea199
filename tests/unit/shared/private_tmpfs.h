#pragma once
// A small file system that really runs out of room, for tests of what code does on a full disk:
// a tmpfs mounted in a mount namespace of a child process's own, so that nothing outside the
// child sees it and it goes away with the child. Unprivileged users get the namespace through a
// user namespace of their own; where neither is allowed, the test is skipped with the reason.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace quelmor_desktop::testing {

// Mounts a tmpfs of `size` (as mount(8) takes it: "64k", "1m") on the existing directory `dir`,
// in a new mount namespace of the calling process. Returns why it cannot, or nothing. Meant for
// the child of run_in_child: the calling process stays in the new namespaces.
inline std::string mount_private_tmpfs(const std::filesystem::path& dir, const std::string& size) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (uid != 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return "no user namespaces here";
    const auto write_file = [](const char* path, const std::string& text) {
      std::ofstream(path) << text;
    };
    write_file("/proc/self/setgroups", "deny");
    write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  } else if (unshare(CLONE_NEWNS) != 0) {
    return "no mount namespaces here";
  }
  const std::string options = "size=" + size + ",mode=0700";
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
  }
  return {};
}

inline constexpr int CHILD_SKIPPED = 77;

// Runs `prepare` and then `body` in a forked child, so that whatever `prepare` changes in the
// process (namespaces, limits) ends with it; the child's failed assertions fail the test. False
// when `prepare` returned a reason why this machine cannot (the child prints it on standard
// error); the caller then skips.
inline bool run_in_child(const std::function<std::string()>& prepare,
                         const std::function<void()>& body) {
  const pid_t child = fork();
  if (child == -1) {
    ADD_FAILURE() << "fork failed";
    return true;
  }
  if (child == 0) {
    if (const std::string why = prepare(); !why.empty()) {
      std::fprintf(stderr, "%s\n", why.c_str());
      _exit(CHILD_SKIPPED);
    }
    body();
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) {
    ADD_FAILURE() << "waitpid failed";
    return true;
  }
  if (!WIFEXITED(status)) {
    ADD_FAILURE() << "the child ended by signal " << WTERMSIG(status);
    return true;
  }
  if (WEXITSTATUS(status) == CHILD_SKIPPED) return false;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's failures are printed above";
  return true;
}

}  // namespace quelmor_desktop::testing
