/*
 * Reads and checks a bundle's bundle.json, and finds the bundle the running program belongs to.
 * read_bundle_info accepts only a regular file of at most 64 KiB, parses it without exceptions and
 * requires the strings name, version and target, with a semantic version. bundle_of_program
 * accepts only <root>/bin/<BUNDLE_NAME> when <root>/bundle.json exists. running_bundle applies it
 * once to /proc/self/exe and caches the answer, which restart_program then uses.
 */
#include "platform_linux/bundle.h"

#include <fmt/format.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

namespace framework::platform_linux {
namespace {

// 64 KiB, checked against the file's size before any of it is read into memory.
constexpr std::uintmax_t MAX_BUNDLE_FILE = 64 * 1024;

std::unexpected<Error> refuse(std::string message) {
  return fail(ErrorKind::plugin, std::move(message));
}

}  // namespace

Result<BundleInfo> read_bundle_info(const std::filesystem::path& file) {
  std::error_code error;
  // symlink_status rather than status, so a symlink named as the file is refused instead of
  // followed.
  const auto status = std::filesystem::symlink_status(file, error);
  if (error || !std::filesystem::is_regular_file(status)) {
    return refuse(fmt::format("{} is missing or not a regular file", file.string()));
  }
  const auto size = std::filesystem::file_size(file, error);
  if (error || size > MAX_BUNDLE_FILE) {
    return refuse(fmt::format("{} cannot be read or is too large", file.string()));
  }
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reading to the end sets eofbit, so only a stream that failed without reaching the end counts
  // as a read error.
  if (!in.good() && !in.eof()) return refuse(fmt::format("{} cannot be read", file.string()));
  // Without exceptions, malformed text parses to a discarded value; text_of's is_object check
  // rejects it, so it ends in the missing-texts error below.
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  const auto text_of = [&](const char* key) -> std::optional<std::string> {
    if (!json.is_object()) return std::nullopt;
    const auto found = json.find(key);
    if (found == json.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  const auto name = text_of("name");
  const auto version = text_of("version");
  const auto target = text_of("target");
  if (!name || !version || !target) {
    return refuse(fmt::format("{} does not hold the texts \"name\", \"version\" and \"target\"",
                              file.string()));
  }
  auto parsed = support::parse_version(*version);
  if (!parsed) {
    return refuse(fmt::format("{} names the version \"{}\", which is not a semantic version",
                              file.string(), *version));
  }
  return BundleInfo{*name, std::move(*parsed), *target};
}

std::optional<std::filesystem::path> bundle_of_program(const std::filesystem::path& program) {
  if (program.filename() != BUNDLE_NAME) return std::nullopt;
  const auto bin = program.parent_path();
  if (bin.filename() != "bin") return std::nullopt;
  auto root = bin.parent_path();
  std::error_code error;
  // The error_code overload makes an unreadable root count as no bundle instead of throwing.
  if (!std::filesystem::is_regular_file(root / "bundle.json", error)) return std::nullopt;
  return root;
}

const std::optional<std::filesystem::path>& running_bundle() {
  // Worked out on the first call only; later calls return this same value even after
  // /proc/self/exe has changed.
  static const std::optional<std::filesystem::path> found = [] {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::nullopt : bundle_of_program(program);
  }();
  return found;
}

std::filesystem::path restart_program() {
  if (const auto& bundle = running_bundle()) {
    return *bundle / "bin" / std::string(BUNDLE_NAME);
  }
  return "/proc/self/exe";
}

}  // namespace framework::platform_linux
