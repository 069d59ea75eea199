#pragma once
// Capabilities: grants of permissions to windows and to pages.
//
//   auto capability = CapabilityBuilder("desktop-diagnostics")
//                         .remote("https://app.quelmor.example/*")
//                         .window("main")
//                         .window("window-*")
//                         .permission("allow-record-diagnostic")
//                         .build();

#include <optional>
#include <string>
#include <vector>

namespace framework::acl {

struct Capability {
  std::string identifier;
  std::string description;
  // URL patterns (WHATWG URL Pattern syntax) of the remote pages covered; empty: none.
  std::vector<std::string> remote;
  // Whether the application's own pages are covered too (see access_check.h for which they are).
  bool local = true;
  // Shell-style globs over window labels; a call from a window none of them matches gets nothing.
  std::vector<std::string> windows;
  // Globs over web-view labels; empty: no restriction.
  std::vector<std::string> webviews;
  // Permission references ("notification:allow-notify", bare for the application's own).
  std::vector<std::string> permissions;
  // Platform names ("linux", "macOS", "windows"); none: every platform.
  std::optional<std::vector<std::string>> platforms;
  friend bool operator==(const Capability&, const Capability&) = default;
};

class CapabilityBuilder {
 public:
  explicit CapabilityBuilder(std::string identifier);

  CapabilityBuilder& description(std::string text);
  CapabilityBuilder& remote(std::string url_pattern);
  CapabilityBuilder& local(bool covered);
  CapabilityBuilder& window(std::string label_glob);
  CapabilityBuilder& webview(std::string label_glob);
  // A reference of malformed shape is a programming error and panics here, where it was written;
  // whether a manifest defines it is checked when the capability is added.
  CapabilityBuilder& permission(std::string reference);
  CapabilityBuilder& platform(std::string name);

  Capability build() const { return capability_; }

 private:
  Capability capability_;
};

}  // namespace framework::acl
