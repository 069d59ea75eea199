#pragma once
// The frontend files compiled into the program, with the content-security-policy hashes of their
// scripts and styles. The hosted product is served from the network, so start-up always hands in
// an empty table.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quelmor_desktop {

struct EmbeddedAssets {
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> files;           // by path
  std::vector<std::string> csp_hashes;                                           // for every page
  std::map<std::string, std::vector<std::string>, std::less<>> page_csp_hashes;  // by page path
  friend bool operator==(const EmbeddedAssets&, const EmbeddedAssets&) = default;
};

}  // namespace quelmor_desktop
