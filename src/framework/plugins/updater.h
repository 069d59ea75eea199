#pragma once
// The updater plugin: checks the configured endpoint for a newer release, downloads it with
// progress, and installs it. Its settings (endpoints, public key) come from the context's plugin
// settings under "updater". The network, the signature check and the installation are the
// UpdateClient's; the plugin decides what counts as newer and keeps the flow's values.
//
//   auto updater = updater::builder(app).timeout(15s).build();
//   auto checking = updater->check();
//   auto found = co_await std::move(checking);       // Result<std::optional<Update>>
//   auto downloading = (*found)->download(on_chunk, on_end);
//   auto bytes = co_await std::move(downloading);
//   auto installed = (*found)->install(*bytes);      // blocks: run it on the blocking pool
// (Each task is named before it is awaited: see the GCC 12 quirk in task.h.)

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/error.h"
#include "framework/plugin.h"
#include "framework/task.h"
#include "support/semver.h"
#include "support/url.h"

namespace framework {
class App;
}

namespace framework::plugins::updater {

struct UpdaterSettings {
  std::vector<support::Url> endpoints;
  std::string pubkey;
  nlohmann::json raw = nlohmann::json::object();  // every setting, for the client
};

// What the client needs of a check and of the download that follows it.
struct UpdateRequest {
  const UpdaterSettings* settings = nullptr;
  support::Version current_version;
  std::string target;  // "linux-x86_64"
  std::optional<std::chrono::milliseconds> timeout;
};

// The latest release for this platform as the endpoint describes it.
struct Release {
  support::Version version;
  std::string download_url;
  std::string signature;
  nlohmann::json raw;
};

// Called for each piece of the body: its length and the content length when the response
// declared one.
using ChunkCallback = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;
using EndCallback = std::function<void()>;

// The system side. All three block their thread while they work; the plugin runs them on the
// runtime's blocking pool (install: the caller does).
class UpdateClient {
 public:
  virtual ~UpdateClient() = default;
  virtual Result<Release> latest_release(const UpdateRequest& request) = 0;
  // The archive's bytes once they are complete and their signature verified with the public key.
  virtual Result<std::vector<std::uint8_t>> download(const Release& release,
                                                     const UpdateRequest& request,
                                                     const ChunkCallback& on_chunk,
                                                     const EndCallback& on_end) = 0;
  virtual Result<void> install(const Release& release, std::span<const std::uint8_t> bytes) = 0;
  // Called once on the blocking pool as the plugin starts, so that the first window need not wait
  // for it: what an install cut short by the end of its process left behind can go here.
  virtual void clear_interrupted_install() {}
};

class Update {
 public:
  Update(std::shared_ptr<UpdateClient> client, std::shared_ptr<const UpdaterSettings> settings,
         Release release, support::Version current_version);

  // The new version's text, "1.2.3".
  std::string version() const;
  const support::Version& current_version() const { return current_version_; }
  const Release& release() const { return release_; }

  // The time limit of the download's request.
  Update& download_timeout(std::chrono::milliseconds limit);
  Task<Result<std::vector<std::uint8_t>>> download(ChunkCallback on_chunk,
                                                   EndCallback on_end) const;
  // Replaces the installed application; blocks while it works.
  Result<void> install(std::span<const std::uint8_t> bytes) const;

 private:
  std::shared_ptr<UpdateClient> client_;
  std::shared_ptr<const UpdaterSettings> settings_;
  Release release_;
  support::Version current_version_;
  std::optional<std::chrono::milliseconds> download_timeout_;
};

class Updater {
 public:
  Updater(std::shared_ptr<UpdateClient> client, std::shared_ptr<const UpdaterSettings> settings,
          support::Version current_version, std::optional<std::chrono::milliseconds> timeout);

  // Nothing when the release at the endpoint is not newer than the running version.
  Task<Result<std::optional<Update>>> check() const;

 private:
  std::shared_ptr<UpdateClient> client_;
  std::shared_ptr<const UpdaterSettings> settings_;
  support::Version current_version_;
  std::optional<std::chrono::milliseconds> timeout_;
};

class UpdaterBuilder {
 public:
  UpdaterBuilder(std::shared_ptr<UpdateClient> client,
                 std::shared_ptr<const UpdaterSettings> settings, support::Version current_version)
      : client_(std::move(client)),
        settings_(std::move(settings)),
        current_version_(std::move(current_version)) {}

  // The time limit of the check's request.
  UpdaterBuilder& timeout(std::chrono::milliseconds limit);
  // An error when the settings name no endpoint or no public key.
  Result<Updater> build() const;

 private:
  std::shared_ptr<UpdateClient> client_;
  std::shared_ptr<const UpdaterSettings> settings_;
  support::Version current_version_;
  std::optional<std::chrono::milliseconds> timeout_;
};

// The target names the endpoint's release description uses for this build.
std::string current_target();

std::unique_ptr<Plugin> init();

// A builder with the plugin's settings; a fatal error when the plugin was not registered.
UpdaterBuilder builder(const App& app);

}  // namespace framework::plugins::updater
