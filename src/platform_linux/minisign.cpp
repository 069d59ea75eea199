#include "platform_linux/minisign.h"

#include <fmt/format.h>
#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace framework::platform_linux {
namespace {

constexpr std::string_view UNTRUSTED = "untrusted comment: ";
constexpr std::string_view TRUSTED = "trusted comment: ";
constexpr std::size_t KEY_BYTES = 2 + 8 + 32;
constexpr std::size_t SIGNATURE_BYTES = 2 + 8 + 64;

std::unexpected<Error> refuse(std::string message) {
  return fail(ErrorKind::plugin, std::move(message));
}

bool sodium_ready() {
  // Idempotent and thread-safe; -1 only when the library cannot start at all.
  return sodium_init() >= 0;
}

// Strict base64 (standard alphabet, padding required): anything else in the text is an error.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  if (!sodium_ready()) return std::nullopt;
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  // Blank lines at the end are what editors and `echo` leave; they carry nothing.
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

Result<MinisignPublicKey> parse_key_line(std::string_view line) {
  const auto bytes = decode_base64(line);
  if (!bytes) return refuse("the update public key is not valid base64");
  if (bytes->size() != KEY_BYTES) {
    return refuse(
        fmt::format("the update public key has {} bytes instead of {}", bytes->size(), KEY_BYTES));
  }
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return refuse("the update public key is not an Ed25519 minisign key");
  }
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), bytes->data() + 10, key.key.size());
  return key;
}

Result<MinisignPublicKey> parse_key_file(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() != 2 || !lines[0].starts_with(UNTRUSTED)) {
    return refuse("the update public key file must be an untrusted comment line and a key line");
  }
  return parse_key_line(lines[1]);
}

}  // namespace

Result<MinisignPublicKey> parse_public_key(std::string_view text) {
  if (!sodium_ready()) return refuse("the signature library could not start");
  if (text.starts_with(UNTRUSTED)) return parse_key_file(text);
  const auto lines = lines_of(text);
  if (lines.size() != 1) return refuse("the update public key is neither a key file nor a key");
  if (const auto decoded = decode_base64(lines[0]); decoded) {
    const std::string_view inner(reinterpret_cast<const char*>(decoded->data()), decoded->size());
    if (inner.starts_with(UNTRUSTED)) return parse_key_file(inner);
  }
  return parse_key_line(lines[0]);
}

Result<MinisignSignature> parse_signature(std::string_view text) {
  if (!sodium_ready()) return refuse("the signature library could not start");
  const auto lines = lines_of(text);
  if (lines.size() != 4) {
    return refuse(fmt::format("the update signature has {} lines instead of 4", lines.size()));
  }
  if (!lines[0].starts_with(UNTRUSTED)) {
    return refuse("the update signature does not begin with an untrusted comment");
  }
  if (!lines[2].starts_with(TRUSTED)) {
    return refuse("the update signature has no trusted comment");
  }
  const auto signature = decode_base64(lines[1]);
  if (!signature || signature->size() != SIGNATURE_BYTES) {
    return refuse("the update signature line is not a minisign signature");
  }
  if ((*signature)[0] != 'E' || (*signature)[1] != 'D') {
    // "Ed" signs the whole file rather than its hash; releases are always signed prehashed.
    return refuse(
        fmt::format("the update signature uses the algorithm \"{}{}\"; only the "
                    "prehashed \"ED\" is accepted",
                    static_cast<char>((*signature)[0]), static_cast<char>((*signature)[1])));
  }
  const auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) {
    return refuse("the update signature's global signature is not valid");
  }
  MinisignSignature parsed;
  std::memcpy(parsed.key_id.data(), signature->data() + 2, parsed.key_id.size());
  std::memcpy(parsed.signature.data(), signature->data() + 10, parsed.signature.size());
  parsed.trusted_comment = std::string(lines[2].substr(TRUSTED.size()));
  std::memcpy(parsed.global_signature.data(), global->data(), parsed.global_signature.size());
  return parsed;
}

std::string key_id_text(const KeyId& id) {
  std::uint64_t value = 0;
  for (std::size_t i = id.size(); i-- > 0;) value = (value << 8) | id[i];
  return fmt::format("{:X}", value);
}

static_assert(sizeof(crypto_generichash_state) <= 384 && alignof(crypto_generichash_state) <= 64);

FileHasher::FileHasher() {
  if (!sodium_ready()) return;  // verify_hash then reports that the library did not start
  crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(state_.data()), nullptr, 0,
                          crypto_generichash_BYTES_MAX);
}

void FileHasher::update(std::span<const std::uint8_t> piece) {
  crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(state_.data()),
                            piece.data(), piece.size());
}

FileHash FileHasher::finish() {
  FileHash hash{};
  crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(state_.data()), hash.data(),
                           hash.size());
  return hash;
}

Result<void> verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                    std::span<const std::uint8_t> file) {
  FileHasher hasher;
  hasher.update(file);
  return verify_hash(key, signature, hasher.finish());
}

Result<void> verify_hash(const MinisignPublicKey& key, const MinisignSignature& signature,
                         const FileHash& hash) {
  if (!sodium_ready()) return refuse("the signature library could not start");
  if (signature.key_id != key.key_id) {
    return refuse(fmt::format("the update is signed with the key {}, not with the update key {}",
                              key_id_text(signature.key_id), key_id_text(key.key_id)));
  }
  if (crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                  key.key.data()) != 0) {
    return refuse("the update's signature does not match the downloaded archive");
  }
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    return refuse("the update signature's trusted comment is not signed by the update key");
  }
  return {};
}

Result<std::map<std::string, std::string>> trusted_fields(std::string_view comment) {
  std::map<std::string, std::string> fields;
  while (true) {
    const std::size_t end = comment.find('\t');
    const std::string_view field = comment.substr(0, end);
    const std::size_t colon = field.find(':');
    std::string name(field.substr(0, colon));
    std::string value(colon == std::string_view::npos ? std::string_view()
                                                      : field.substr(colon + 1));
    const auto [at, inserted] = fields.emplace(name, value);
    if (!inserted && at->second != value) {
      return refuse(fmt::format("the update signature's trusted comment names \"{}\" twice", name));
    }
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end + 1);
  }
  return fields;
}

Result<void> check_signed_release(const MinisignSignature& signature, std::string_view version,
                                  std::string_view target) {
  auto fields = TRY(trusted_fields(signature.trusted_comment));
  for (const auto& [name, wanted] : {std::pair{std::string_view("version"), version},
                                     std::pair{std::string_view("target"), target}}) {
    const auto found = fields.find(std::string(name));
    if (found == fields.end()) {
      return refuse(
          fmt::format("the update signature does not name the {} it was signed for", name));
    }
    if (found->second != wanted) {
      return refuse(fmt::format("the update signature was made for {} {}, not for {}", name,
                                found->second, wanted));
    }
  }
  return {};
}

}  // namespace framework::platform_linux
