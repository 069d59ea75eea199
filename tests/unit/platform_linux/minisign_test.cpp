// The minisign verifier against signatures made by the minisign CLI.
#include "platform_linux/minisign.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testkit.h"

namespace framework::platform_linux {
namespace {

using ::testing::HasSubstr;
using update_testkit::base64;
using update_testkit::MinisignKeys;
using update_testkit::TempDir;

// Splits on \n without keeping the separator. A trailing newline adds no empty element, but an
// inner empty line does: "a\n\nb\n" gives {"a", "", "b"}.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// Each test gets a fresh temporary directory with a newly generated minisign key pair. The file
// bytes include a zero byte, so signing covers binary data.
class MinisignTest : public ::testing::Test {
 protected:
  TempDir dir;
  MinisignKeys keys{dir.path() / "keys"};
  std::vector<std::uint8_t> file{'q', 'u', 'e', 'l', 'm', 'o', 'r', 0, 1, 2, 3};
};

TEST_F(MinisignTest, AcceptsTheKeyInEachFormAndVerifiesAPrehashedSignature) {
  const std::string pub = keys.public_key_file();
  const auto from_file = parse_public_key(pub);
  ASSERT_TRUE(from_file) << from_file.error().message();
  // The key id minisign writes into the key file's comment is the one we print.
  EXPECT_THAT(pub, HasSubstr(key_id_text(from_file->key_id)));
  // The key file in base64 and the bare key line (index 1 of the key file) must both parse to the
  // same key and key id as the whole file.
  for (const std::string& form : {base64(pub), lines(pub)[1]}) {
    const auto key = parse_public_key(form);
    ASSERT_TRUE(key) << key.error().message();
    EXPECT_EQ(key->key, from_file->key);
    EXPECT_EQ(key->key_id, from_file->key_id);
  }
  // The tab inside the trusted comment must survive signing and parsing unchanged, and
  // check_signed_release must then accept it for 0.1.5 on linux-x86_64.
  const auto signature = parse_signature(keys.sign(file, "version:0.1.5\ttarget:linux-x86_64"));
  ASSERT_TRUE(signature) << signature.error().message();
  EXPECT_EQ(signature->trusted_comment, "version:0.1.5\ttarget:linux-x86_64");
  EXPECT_TRUE(verify(*from_file, *signature, file));
  EXPECT_TRUE(check_signed_release(*signature, "0.1.5", "linux-x86_64"));
}

// The refusals are told apart by their messages: changed bytes, another key's signature, a forged
// key id, an edited trusted comment, and a signature that is not prehashed.
TEST_F(MinisignTest, RefusesWhatWasNotSignedByTheKeyForTheseBytes) {
  const auto key = parse_public_key(keys.public_key_file()).value();
  const std::string good = keys.sign(file, "version:0.1.5");
  MinisignKeys other(dir.path() / "other");

  auto tampered = file;
  // Flipping one bit in one byte is enough for verify to refuse the signature.
  tampered[3] ^= 1;
  EXPECT_THAT(verify(key, parse_signature(good).value(), tampered).error().message(),
              HasSubstr("does not match"));

  // A genuine signature made by a different key pair is refused with a message about the key, not
  // about the bytes.
  EXPECT_THAT(verify(key, parse_signature(other.sign(file, "version:0.1.5")).value(), file)
                  .error()
                  .message(),
              HasSubstr("signed with the key"));

  // The same key id with another key's signature bytes: the id alone proves nothing.
  auto forged = parse_signature(other.sign(file, "version:0.1.5")).value();
  // Only the id is copied, and the signature bytes are still another key's, so the failure has to
  // come from the cryptographic check.
  forged.key_id = key.key_id;
  EXPECT_THAT(verify(key, forged, file).error().message(), HasSubstr("does not match"));

  // A trusted comment edited after signing breaks the global signature.
  auto edited = lines(good);
  // Index 2 of a minisig file holds the trusted comment. Replacing it keeps the text parseable, so
  // the refusal has to come from verify checking the global signature.
  edited[2] = "trusted comment: version:9.9.9";
  const auto replayed =
      parse_signature(edited[0] + "\n" + edited[1] + "\n" + edited[2] + "\n" + edited[3] + "\n");
  ASSERT_TRUE(replayed);
  EXPECT_THAT(verify(key, *replayed, file).error().message(), HasSubstr("trusted comment"));

  // prehashed=false makes sign pass -l to minisign, and parse_signature refuses that signature
  // outright.
  EXPECT_THAT(
      parse_signature(keys.sign(file, "version:0.1.5", /*prehashed=*/false)).error().message(),
      HasSubstr("only the prehashed"));
}

// Each text below must come back as an error value.
TEST_F(MinisignTest, EveryMalformedPieceIsAnErrorNotACrash) {
  const auto good = lines(keys.sign(file, "version:0.1.5"));
  const auto pub = lines(keys.public_key_file());
  const auto join = [](std::initializer_list<std::string> parts) {
    std::string text;
    for (const auto& part : parts) text += part + "\n";
    return text;
  };
  // Signature cases include an empty text, a missing line, a wrong comment prefix, broken or
  // truncated base64, an extra line, and 74 decoded bytes with a different two-byte prefix.
  const std::vector<std::string> signatures = {
      "",
      join({good[0], good[1], good[2]}),
      join({"comment", good[1], good[2], good[3]}),
      join({good[0], good[1], "comment: x", good[3]}),
      join({good[0], "not base64!", good[2], good[3]}),
      join({good[0], good[1].substr(0, 40), good[2], good[3]}),
      join({good[0], good[1], good[2], good[3].substr(0, 20)}),
      join({good[0], good[1], good[2], good[3], "extra"}),
      join({good[0], base64("XX" + std::string(72, 'a')), good[2], good[3]}),
  };
  for (const auto& text : signatures) {
    EXPECT_FALSE(parse_signature(text)) << text;
  }
  // Key cases include the comment line alone, a truncated key line, a wrong prefix, a wrapped key
  // that decodes to 41 bytes, a 42-byte key with another prefix, and text that is not base64.
  const std::vector<std::string> keys_text = {
      "",
      pub[0] + "\n",
      join({pub[0], pub[1].substr(0, 30)}),
      join({"comment", pub[1]}),
      base64("untrusted comment: x\n" + base64("Ed" + std::string(39, 'k')) + "\n"),
      base64("Xd" + std::string(40, 'k')),
      "@@@@",
  };
  for (const auto& text : keys_text) {
    EXPECT_FALSE(parse_public_key(text)) << text;
  }
}

// The table requires that versions compare whole, so 0.1.50 differs from 0.1.5. It also requires
// that a repeated key is refused and that extra keys such as timestamp and file are ignored.
TEST(SignedRelease, TheTrustedCommentMustNameThisVersionAndTarget) {
  struct Case {
    const char* comment;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {"timestamp:1765828800\tfile:q.tar.gz\tversion:0.1.5\ttarget:linux-x86_64", nullptr},
      {"timestamp:1765828800\tfile:q.tar.gz", "does not name the version"},
      {"version:0.1.4\ttarget:linux-x86_64", "made for version 0.1.4, not for 0.1.5"},
      {"version:0.1.5", "does not name the target"},
      {"version:0.1.5\ttarget:linux-aarch64", "made for target linux-aarch64"},
      {"version:0.1.5\ttarget:linux-x86_64\tversion:0.1.4", "names \"version\" twice"},
      {"version:0.1.50\ttarget:linux-x86_64", "made for version 0.1.50"},
      {"", "does not name the version"},
  };
  for (const Case& c : cases) {
    MinisignSignature signature;
    signature.trusted_comment = c.comment;
    // A default MinisignSignature with only the trusted comment set is enough, since
    // check_signed_release is exercised here without verify.
    const auto checked = check_signed_release(signature, "0.1.5", "linux-x86_64");
    if (c.error == nullptr) {
      EXPECT_TRUE(checked) << c.comment << ": " << checked.error().message();
    } else {
      ASSERT_FALSE(checked) << c.comment;
      EXPECT_THAT(checked.error().message(), HasSubstr(c.error)) << c.comment;
    }
  }
}

}  // namespace
}  // namespace framework::platform_linux
