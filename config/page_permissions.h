#pragma once
// The page permissions the context is built with: the application's own manifest next to the
// framework's, and the one capability of the context. The setup hook adds the others at run time.

#include <string_view>

#include "framework/acl/capability.h"
#include "framework/acl/manifest.h"

namespace quelmor_desktop {

// "__app-acl__": "allow-record-diagnostic" and "deny-record-diagnostic", no default set.
framework::acl::Manifest app_manifest();

// The application's manifest and the framework's.
framework::acl::Manifests context_manifests();

// The three notification commands for every page of the hosted origin (`hosted_url` is its root,
// so "<hosted_url>*" covers it) and for the application's own pages, in every window.
framework::acl::Capability hosted_notifications(std::string_view hosted_url);

}  // namespace quelmor_desktop
