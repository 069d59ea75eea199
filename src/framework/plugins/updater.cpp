#include "framework/plugins/updater.h"

#include <fmt/format.h>

#include "framework/app.h"
#include "framework/runtime.h"
#include "support/platform.h"

namespace framework::plugins::updater {
namespace {

// Managed state of the plugin.
struct UpdaterState {
  std::shared_ptr<UpdateClient> client;
  std::shared_ptr<const UpdaterSettings> settings;
};

// A backend without an update client still runs the application; each update operation then
// fails with this reason, which the caller reports like any other update error.
class UnavailableUpdateClient final : public UpdateClient {
 public:
  Result<Release> latest_release(const UpdateRequest&) override { return unavailable(); }
  Result<std::vector<std::uint8_t>> download(const Release&, const UpdateRequest&,
                                             const ChunkCallback&, const EndCallback&) override {
    return unavailable();
  }
  Result<void> install(const Release&, std::span<const std::uint8_t>) override {
    return unavailable();
  }

 private:
  static std::unexpected<Error> unavailable() {
    return fail(ErrorKind::plugin, "updates are not available on this platform");
  }
};

// Reads what the plugin itself needs; a malformed endpoint is refused here rather than sent to
// the network code.
Result<UpdaterSettings> read_settings(const nlohmann::json& json) {
  UpdaterSettings settings;
  if (json.is_null()) return settings;
  if (!json.is_object()) return fail(ErrorKind::plugin, "the updater settings must be an object");
  settings.raw = json;
  if (const auto endpoints = json.find("endpoints"); endpoints != json.end()) {
    if (!endpoints->is_array()) {
      return fail(ErrorKind::plugin, "the updater endpoints must be an array");
    }
    for (const auto& endpoint : *endpoints) {
      if (!endpoint.is_string()) return fail(ErrorKind::plugin, "an updater endpoint is no text");
      auto url = support::Url::parse(endpoint.get<std::string>());
      if (!url) {
        return fail(ErrorKind::plugin,
                    fmt::format("the updater endpoint {} is not a URL: {}",
                                endpoint.get<std::string>(), url.error().message));
      }
      settings.endpoints.push_back(std::move(*url));
    }
  }
  if (const auto pubkey = json.find("pubkey"); pubkey != json.end() && pubkey->is_string()) {
    settings.pubkey = pubkey->get<std::string>();
  }
  return settings;
}

class UpdaterPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "updater"; }

  Result<void> initialize(const App& app, const nlohmann::json& json,
                          const PluginServices& services) override {
    auto settings = TRY(read_settings(json));
    std::shared_ptr<UpdateClient> client = services.update_client;
    if (!client) client = std::make_shared<UnavailableUpdateClient>();
    runtime::spawn_blocking([client] { client->clear_interrupted_install(); });  // detached
    app.manage(UpdaterState{std::move(client),
                            std::make_shared<const UpdaterSettings>(std::move(settings))});
    return {};
  }
};

// Folds a failed blocking task into the plugin's error.
template <typename T>
Result<T> flatten(Result<Result<T>> joined) {
  return TRY(std::move(joined));
}

Task<Result<std::optional<Update>>> run_check(std::shared_ptr<UpdateClient> client,
                                              std::shared_ptr<const UpdaterSettings> settings,
                                              support::Version current,
                                              std::optional<std::chrono::milliseconds> timeout) {
  UpdateRequest request{settings.get(), current, current_target(), timeout};
  auto checked =
      runtime::spawn_blocking([client, request] { return client->latest_release(request); });
  auto joined = co_await checked;
  Result<Release> release = flatten(std::move(joined));
  if (!release) co_return std::unexpected(release.error());
  if (support::compare_precedence(release->version, current) <= 0) {
    co_return std::optional<Update>();
  }
  co_return std::optional<Update>(
      Update(std::move(client), std::move(settings), std::move(*release), std::move(current)));
}

Task<Result<std::vector<std::uint8_t>>> run_download(
    std::shared_ptr<UpdateClient> client, std::shared_ptr<const UpdaterSettings> settings,
    Release release, support::Version current, std::optional<std::chrono::milliseconds> timeout,
    ChunkCallback on_chunk, EndCallback on_end) {
  auto downloaded = runtime::spawn_blocking([=] {
    const UpdateRequest request{settings.get(), current, current_target(), timeout};
    return client->download(release, request, on_chunk, on_end);
  });
  auto joined = co_await downloaded;
  co_return flatten(std::move(joined));
}

}  // namespace

std::string current_target() {
  return std::string(support::platform::UPDATE_TARGET);
}

Update::Update(std::shared_ptr<UpdateClient> client,
               std::shared_ptr<const UpdaterSettings> settings, Release release,
               support::Version current_version)
    : client_(std::move(client)),
      settings_(std::move(settings)),
      release_(std::move(release)),
      current_version_(std::move(current_version)) {}

std::string Update::version() const {
  return support::format_version(release_.version);
}

Update& Update::download_timeout(std::chrono::milliseconds limit) {
  download_timeout_ = limit;
  return *this;
}

Task<Result<std::vector<std::uint8_t>>> Update::download(ChunkCallback on_chunk,
                                                         EndCallback on_end) const {
  return run_download(client_, settings_, release_, current_version_, download_timeout_,
                      std::move(on_chunk), std::move(on_end));
}

Result<void> Update::install(std::span<const std::uint8_t> bytes) const {
  return client_->install(release_, bytes);
}

Updater::Updater(std::shared_ptr<UpdateClient> client,
                 std::shared_ptr<const UpdaterSettings> settings, support::Version current_version,
                 std::optional<std::chrono::milliseconds> timeout)
    : client_(std::move(client)),
      settings_(std::move(settings)),
      current_version_(std::move(current_version)),
      timeout_(timeout) {}

Task<Result<std::optional<Update>>> Updater::check() const {
  return run_check(client_, settings_, current_version_, timeout_);
}

UpdaterBuilder& UpdaterBuilder::timeout(std::chrono::milliseconds limit) {
  timeout_ = limit;
  return *this;
}

Result<Updater> UpdaterBuilder::build() const {
  if (settings_->endpoints.empty()) {
    return fail(ErrorKind::plugin, "the updater has no endpoint configured");
  }
  if (settings_->pubkey.empty()) {
    return fail(ErrorKind::plugin, "the updater has no public key configured");
  }
  return Updater(client_, settings_, current_version_, timeout_);
}

std::unique_ptr<Plugin> init() {
  return std::make_unique<UpdaterPlugin>();
}

UpdaterBuilder builder(const App& app) {
  const auto& state = app.state<UpdaterState>();
  return UpdaterBuilder(state.client, state.settings, app.package_info().version);
}

}  // namespace framework::plugins::updater
