#include "framework/acl/capability.h"

#include "framework/acl/reference.h"
#include "support/panic.h"

namespace framework::acl {

CapabilityBuilder::CapabilityBuilder(std::string identifier) {
  capability_.identifier = std::move(identifier);
}

CapabilityBuilder& CapabilityBuilder::description(std::string text) {
  capability_.description = std::move(text);
  return *this;
}

CapabilityBuilder& CapabilityBuilder::remote(std::string url_pattern) {
  capability_.remote.push_back(std::move(url_pattern));
  return *this;
}

CapabilityBuilder& CapabilityBuilder::local(bool covered) {
  capability_.local = covered;
  return *this;
}

CapabilityBuilder& CapabilityBuilder::window(std::string label_glob) {
  capability_.windows.push_back(std::move(label_glob));
  return *this;
}

CapabilityBuilder& CapabilityBuilder::webview(std::string label_glob) {
  capability_.webviews.push_back(std::move(label_glob));
  return *this;
}

CapabilityBuilder& CapabilityBuilder::permission(std::string reference) {
  if (auto parsed = parse_reference(reference); !parsed) support::panic(parsed.error().message());
  capability_.permissions.push_back(std::move(reference));
  return *this;
}

CapabilityBuilder& CapabilityBuilder::platform(std::string name) {
  if (!capability_.platforms) capability_.platforms.emplace();
  capability_.platforms->push_back(std::move(name));
  return *this;
}

}  // namespace framework::acl
