#pragma once
// Verification of minisign signatures with libsodium. A public-key file is an untrusted comment
// line and the base64 of "Ed", an 8-byte key id and the 32-byte Ed25519 key; a signature file is
// an untrusted comment line, the base64 of the algorithm, the key id and the 64-byte signature, a
// trusted comment line and the base64 of the global signature over signature ‖ trusted comment.
// Only the prehashed algorithm "ED" (Ed25519 over BLAKE2b-512 of the file) is accepted.

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "framework/error.h"

namespace framework::platform_linux {

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Accepts the key file's text, the file's text as base64 (how the application settings carry it)
// or the bare key line.
Result<MinisignPublicKey> parse_public_key(std::string_view text);
Result<MinisignSignature> parse_signature(std::string_view text);

// The key id as minisign prints it: upper-case hex, most significant byte first.
std::string key_id_text(const KeyId& id);

using FileHash = std::array<std::uint8_t, 64>;

// BLAKE2b-512 of a file fed in pieces, so a download is hashed while each piece is still in the
// cache instead of in a second pass over the whole archive.
class FileHasher {
 public:
  FileHasher();
  void update(std::span<const std::uint8_t> piece);
  FileHash finish();

 private:
  alignas(64) std::array<std::uint8_t, 384> state_{};  // crypto_generichash_state
};

// Checks the key id, the signature over the file's BLAKE2b-512 hash and the global signature.
Result<void> verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                    std::span<const std::uint8_t> file);
// The same for a file whose hash FileHasher has made.
Result<void> verify_hash(const MinisignPublicKey& key, const MinisignSignature& signature,
                         const FileHash& hash);

// The trusted comment's tab-separated "key:value" fields. A field without ':' has an empty value;
// a key given twice with different values is an error, since either reading could be meant.
Result<std::map<std::string, std::string>> trusted_fields(std::string_view comment);

// The signed-version rule: the trusted comment names this version and this target.
Result<void> check_signed_release(const MinisignSignature& signature, std::string_view version,
                                  std::string_view target);

}  // namespace framework::platform_linux
