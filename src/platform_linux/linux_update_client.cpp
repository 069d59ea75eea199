#include "platform_linux/linux_update_client.h"

#include <fmt/format.h>

#include "framework/log_targets.h"
#include "platform_linux/bundle.h"
#include "platform_linux/http_fetch.h"
#include "platform_linux/minisign.h"
#include "platform_linux/release_description.h"
#include "support/log.h"

namespace framework::platform_linux {

namespace updater = plugins::updater;

LinuxUpdateClient::LinuxUpdateClient(ClientOptions options) : options_(std::move(options)) {}

ClientOptions LinuxUpdateClient::for_running_program() {
  ClientOptions options;
  options.bundle = running_bundle();
  return options;
}

std::string LinuxUpdateClient::user_agent(std::string_view version) const {
  return fmt::format("{}/{} ({})", BUNDLE_NAME, version, updater::current_target());
}

Result<updater::Release> LinuxUpdateClient::latest_release(const updater::UpdateRequest& request) {
  if (request.settings == nullptr || request.settings->endpoints.empty()) {
    return fail(ErrorKind::plugin, "the updater has no endpoint configured");
  }
  // Endpoints are tried in order; the first that gives a readable description wins.
  std::optional<Error> last;
  for (const support::Url& endpoint : request.settings->endpoints) {
    auto body =
        http_get({.url = endpoint.href(),
                  .user_agent = user_agent(support::format_version(request.current_version)),
                  .timeout = request.timeout,
                  .max_bytes = MAX_DESCRIPTION_BYTES,
                  .what = "the release description",
                  .on_piece = {}});
    if (!body) {
      last = body.error();
      continue;
    }
    const std::string_view text(reinterpret_cast<const char*>(body->data()), body->size());
    auto release = read_release_description(text, request.target);
    if (release) return release;
    last = release.error();
  }
  return std::unexpected(*last);
}

bool requires_signed_version(const updater::UpdaterSettings& settings) {
  const auto found = settings.raw.find("requireSignedVersion");
  return found != settings.raw.end() && found->is_boolean() && found->get<bool>();
}

Result<void> verify_archive(const updater::UpdaterSettings& settings,
                            const updater::Release& release,
                            const std::array<std::uint8_t, 64>& archive_hash) {
  auto key = TRY(parse_public_key(settings.pubkey));
  auto signature = TRY(parse_signature(release.signature));
  if (auto verified = verify_hash(key, signature, archive_hash); !verified) return verified;
  if (requires_signed_version(settings)) {
    return check_signed_release(signature, support::format_version(release.version),
                                updater::current_target());
  }
  return {};
}

Result<std::vector<std::uint8_t>> LinuxUpdateClient::download(
    const updater::Release& release, const updater::UpdateRequest& request,
    const updater::ChunkCallback& on_chunk, const updater::EndCallback& on_end) {
  if (request.settings == nullptr) {
    return fail(ErrorKind::plugin, "the updater has no settings for the download");
  }
  // A key or signature that cannot be read fails before anything is fetched.
  TRY(parse_public_key(request.settings->pubkey));
  TRY(parse_signature(release.signature));
  // Each piece is hashed as it arrives; the hash covers exactly the bytes kept, in their order.
  FileHasher hasher;
  auto bytes = http_get(
      {.url = release.download_url,
       .user_agent = user_agent(support::format_version(request.current_version)),
       .timeout = request.timeout,
       .max_bytes = MAX_ARCHIVE_BYTES,
       .what = "the update archive",
       .on_piece = [&](std::span<const std::uint8_t> piece, std::optional<std::uint64_t> total) {
         hasher.update(piece);
         if (on_chunk) on_chunk(piece.size(), total);
       }});
  if (!bytes) return bytes;
  if (on_end) on_end();
  TRY(verify_archive(*request.settings, release, hasher.finish()));
  return bytes;
}

Result<void> LinuxUpdateClient::install(const updater::Release& release,
                                        std::span<const std::uint8_t> bytes) {
  if (!options_.bundle) {
    return fail(ErrorKind::plugin,
                fmt::format("this program is not running from an installed {} bundle, so it "
                            "cannot install updates; install a release to update it",
                            BUNDLE_NAME));
  }
  return install_bundle({.bundle = *options_.bundle,
                         .version = release.version,
                         .target = updater::current_target(),
                         .limits = options_.install_limits,
                         .exchange = options_.exchange},
                        bytes);
}

void LinuxUpdateClient::clear_interrupted_install() {
  if (!options_.bundle) return;
  for (const std::string& problem : remove_install_leftovers(*options_.bundle)) {
    support::log::warn(UPDATER_TARGET, "a leftover of an interrupted update stays: {}", problem);
  }
}

}  // namespace framework::platform_linux
