#pragma once
// The update client of Linux builds: the release description and the archive over libcurl, the
// minisign check with libsodium, and the install into the running program's bundle.

#include <filesystem>
#include <optional>
#include <string>

#include "framework/plugins/updater.h"
#include "platform_linux/install.h"

namespace framework::platform_linux {

inline constexpr std::uint64_t MAX_DESCRIPTION_BYTES = 1u << 20;
inline constexpr std::uint64_t MAX_ARCHIVE_BYTES = std::uint64_t{512} << 20;

struct ClientOptions {
  // The installed bundle to replace; none for a program outside a bundle, whose install fails.
  std::optional<std::filesystem::path> bundle;
  InstallLimits install_limits;
  bool exchange = true;
};

class LinuxUpdateClient final : public plugins::updater::UpdateClient {
 public:
  explicit LinuxUpdateClient(ClientOptions options);

  // The options of the installed program: its running bundle.
  static ClientOptions for_running_program();

  Result<plugins::updater::Release> latest_release(
      const plugins::updater::UpdateRequest& request) override;
  Result<std::vector<std::uint8_t>> download(const plugins::updater::Release& release,
                                             const plugins::updater::UpdateRequest& request,
                                             const plugins::updater::ChunkCallback& on_chunk,
                                             const plugins::updater::EndCallback& on_end) override;
  Result<void> install(const plugins::updater::Release& release,
                       std::span<const std::uint8_t> bytes) override;
  // Removes the staging and old trees beside the bundle; what stays is logged.
  void clear_interrupted_install() override;

  std::string user_agent(std::string_view version) const;

 private:
  ClientOptions options_;
};

// Whether the settings ask for the signed-version rule ("requireSignedVersion").
bool requires_signed_version(const plugins::updater::UpdaterSettings& settings);

// The minisign check of a downloaded archive, given its BLAKE2b-512 hash, against the settings'
// key and rule.
Result<void> verify_archive(const plugins::updater::UpdaterSettings& settings,
                            const plugins::updater::Release& release,
                            const std::array<std::uint8_t, 64>& archive_hash);

}  // namespace framework::platform_linux
