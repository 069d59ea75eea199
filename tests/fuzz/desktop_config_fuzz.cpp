// Fuzz target of the desktop-configuration reader, which reads the object member by member to
// see repeated fields. Any text either reads or is refused with a reason, and the reader agrees
// with a plain JSON parse of the same text: what it reads is what that parse holds, and what it
// refuses that parse finds wanting too, unless a field is repeated (which that parse cannot see).

#include <array>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz_input.h"
#include "main/desktop_config.h"

namespace {

using fuzz::require;
using nlohmann::json;

constexpr std::array<const char*, 4> kSizes = {"width", "height", "minWidth", "minHeight"};

// The configuration a plain parse holds, when it holds one.
std::optional<quelmor_desktop::DesktopConfig> plain_read(std::string_view text) {
  const json document = json::parse(text, nullptr, false);
  if (!document.is_object()) return std::nullopt;
  quelmor_desktop::DesktopConfig config;
  for (const char* key : {"url", "name"}) {
    const auto found = document.find(key);
    if (found == document.end() || !found->is_string()) return std::nullopt;
  }
  std::array<double, 4> sizes{};
  for (std::size_t i = 0; i < kSizes.size(); ++i) {
    const auto found = document.find(kSizes[i]);
    if (found == document.end() || !found->is_number()) return std::nullopt;
    sizes[i] = found->get<double>();
  }
  config.url = document["url"].get<std::string>();
  config.name = document["name"].get<std::string>();
  config.width = sizes[0];
  config.height = sizes[1];
  config.min_width = sizes[2];
  config.min_height = sizes[3];
  return config;
}

bool same_number(double a, double b) {
  return a == b || (a != a && b != b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  const auto config = quelmor_desktop::parse_desktop_config(text);
  const auto plain = plain_read(text);
  if (!config) {
    require(!config.error().empty(), "a refusal says why");
    require(!plain || config.error().starts_with("duplicate field"),
            "only a repeated field refuses what a plain parse reads");
    return 0;
  }
  require(plain.has_value(), "what the reader reads, a plain parse reads too");
  require(config->url == plain->url && config->name == plain->name, "the texts agree");
  require(same_number(config->width, plain->width) && same_number(config->height, plain->height) &&
              same_number(config->min_width, plain->min_width) &&
              same_number(config->min_height, plain->min_height),
          "the sizes agree");
  return 0;
}
