// Fuzz target of the files the update client reads from the network or the settings. The first
// byte picks the reader: 0 the release description (for "linux-x86_64"), 1 the minisign public
// key, 2 the minisign signature; the rest is the text. A text either reads or is refused with a
// reason; what reads, written out again in its canonical form, reads the same.

#include <array>
#include <string>

#include "platform_linux/minisign.h"
#include "platform_linux/release_description.h"
#include "fuzz_input.h"
#include "support/url.h"

namespace {

using fuzz::require;
namespace update = framework::platform_linux;

// Checks three readers of update files, and the first input byte picks which one runs. Each check
// requires that a refusal carries a message. For text that is accepted, the check rebuilds it in a
// fixed form from the parsed fields and requires the same fields to read back. The signature check
// also requires that a key made here fails to verify the input.
constexpr std::string_view kTarget = "linux-x86_64";

// Standard base64 with '=' padding: n bytes of a group give n+1 characters. For "M" (0x4D), the
// group is 0x4D0000, giving indices 19 and 16, so the result is "TQ==".
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = 0;
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    for (std::size_t j = 0; j < 3; ++j) {
      group = (group << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      out += j <= n ? kAlphabet[(group >> (18 - 6 * j)) & 63] : '=';
    }
  }
  return out;
}

// Views a fixed-size byte array as N chars so it can be joined into the strings that get encoded.
template <std::size_t N>
std::string_view bytes_of(const std::array<std::uint8_t, N>& array) {
  return {reinterpret_cast<const char*>(array.data()), N};
}

void check_release(std::string_view text) {
  const auto release = update::read_release_description(text, kTarget);
  if (!release) {
    require(!release.error().message().empty(), "a refusal says why");
    return;
  }
  // Equality with `href()` means the reader keeps only URLs that are already in their serialised
  // form.
  const auto url = support::Url::parse(release->download_url);
  require(url && url->href() == release->download_url, "the download address is a parsed URL");
  require(url->protocol() == "http:" || url->protocol() == "https:", "the address is http(s)");
  // The description's raw JSON, dumped and read again, must give the same version, address and
  // signature.
  const auto again = update::read_release_description(release->raw.dump(), kTarget);
  require(again && again->version == release->version &&
              again->download_url == release->download_url &&
              again->signature == release->signature,
          "the description written out reads the same");
}

void check_key(std::string_view text) {
  const auto key = update::parse_public_key(text);
  if (!key) {
    require(!key.error().message().empty(), "a refusal says why");
    return;
  }
  // The key line is "Ed", then the key id, then the key bytes, all base64-encoded together.
  const std::string line =
      base64("Ed" + std::string(bytes_of(key->key_id)) + std::string(bytes_of(key->key)));
  const std::string file = "untrusted comment: minisign public key\n" + line + "\n";
  // The same key must read from three forms: the bare line, a file with an untrusted comment, and
  // that whole file base64-encoded.
  for (const std::string& form : {line, file, base64(file)}) {
    const auto again = update::parse_public_key(form);
    require(again && again->key_id == key->key_id && again->key == key->key,
            "the key written out reads the same");
  }
  static_cast<void>(update::key_id_text(key->key_id));
}

void check_signature(std::string_view text) {
  const auto signature = update::parse_signature(text);
  if (!signature) {
    require(!signature.error().message().empty(), "a refusal says why");
    return;
  }
  const std::string file = "untrusted comment: signature\n" +
                           base64("ED" + std::string(bytes_of(signature->key_id)) +
                                  std::string(bytes_of(signature->signature))) +
                           "\ntrusted comment: " + signature->trusted_comment + "\n" +
                           base64(std::string(bytes_of(signature->global_signature))) + "\n";
  const auto again = update::parse_signature(file);
  require(again && again->key_id == signature->key_id && again->signature == signature->signature &&
              again->trusted_comment == signature->trusted_comment &&
              again->global_signature == signature->global_signature,
          "the signature written out reads the same");
  // Only run to show it does not crash on any parsed signature; its result is not checked.
  static_cast<void>(update::check_signed_release(*signature, "0.1.5", kTarget));
  // No key of this program signed it, so it cannot verify.
  update::MinisignPublicKey key;
  key.key_id = signature->key_id;
  key.key.fill(0x5a);
  const std::string_view file_bytes = text;
  require(!update::verify(
              key, *signature,
              {reinterpret_cast<const std::uint8_t*>(file_bytes.data()), file_bytes.size()}),
          "a signature no key made does not verify");
}

}  // namespace

// Empty input has no selector byte. For example, a first byte of 4 gives 4 % 3 = 1, which runs the
// key reader on the remaining bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text = fuzz::text_of(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      check_release(text);
      break;
    case 1:
      check_key(text);
      break;
    default:
      check_signature(text);
  }
  return 0;
}
