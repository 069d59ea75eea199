// What the application context carries besides its page permissions, and that the framework
// builds an application from it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "backend_testing/app_fixture.h"
#include "config/base64.h"
#include "config/generated_context.h"
#include "framework/plugins/updater.h"

namespace quelmor_desktop {
namespace {

// Checks the parts of generated_context other than its permissions against files in the source
// tree: the updater settings JSON, the default window icon, the bundle icon paths, the package
// data, the frontend URL and the embedded assets. A last check shows that an app with the updater
// plugin starts from that context. base64_encode is tested first because the expected updater key
// is built with it. SOURCE_DIR comes from the QUELMOR_SOURCE_DIR macro, so the tests read the
// committed files.
const std::filesystem::path SOURCE_DIR = QUELMOR_SOURCE_DIR;
const support::Url HOSTED = support::Url::parse("https://hosted.quelmor.example/").value();

// A missing file gives an empty string and no error; the prefix and size assertions that follow
// catch that case.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Base64, EncodesTheStandardVectors) {
  using namespace std::literals;
  // The rows from empty to foobar cover zero, one and two padding characters. The last row is an
  // sv literal so the trailing zero byte stays in the view, since a view made from a plain char
  // pointer would stop at it.
  const std::pair<std::string_view, std::string_view> cases[] = {{"", ""},
                                                                 {"f", "Zg=="},
                                                                 {"fo", "Zm8="},
                                                                 {"foo", "Zm9v"},
                                                                 {"foob", "Zm9vYg=="},
                                                                 {"fooba", "Zm9vYmE="},
                                                                 {"foobar", "Zm9vYmFy"},
                                                                 {"\xff\xfe\x00"sv, "//4A"}};
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64_encode(bytes), text) << text;
  }
}

// The updater's key is the committed minisign public-key file as base64 text, both lines and
// the final line feed.
TEST(ContextSettings, OnlyTheUpdaterHasPluginSettingsInTheirKeyOrderWithTheCommittedKey) {
  const std::string key_file = read_file(SOURCE_DIR / "config" / "update_signing.pub");
  ASSERT_TRUE(key_file.starts_with("untrusted comment: minisign public key "));
  // The settings are compared as one dumped string, so key order and formatting count as well as
  // values, and pubkey is the whole file encoded.
  EXPECT_EQ(
      generated_context({}, HOSTED).framework.plugin_settings.dump(),
      R"({"updater":{"endpoints":["https://releases.quelmor.example/desktop/current/updater.json"],)"
      R"("pubkey":")" +
          base64_encode(key_file) +
          R"(","requireSignedVersion":true,"windows":{"installMode":"passive"}}})");
}

TEST(ContextSettings, IconsPackageInformationAndTheEmptyFileTable) {
  const ApplicationContext context = generated_context({}, HOSTED);
  const auto& icon = context.framework.default_window_icon;
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  // 4096 bytes is 32 × 32 pixels at four bytes each.
  EXPECT_EQ(icon->rgba.size(), 4096u);
  // The bytes are those of the bundle icon: a PNG whose header says 32 x 32, 8-bit RGBA.
  const std::string png = read_file(SOURCE_DIR / "icons" / "32x32.png");
  // The checked span runs from offset 12 for 14 bytes, so it ends at byte 26.
  ASSERT_GE(png.size(), 26u);
  EXPECT_EQ(png.substr(12, 14), std::string("IHDR\0\0\0\x20\0\0\0\x20\x08\x06", 14));
  // Each packaging icon path is relative to the source directory and must name a regular file
  // there.
  for (const std::string& path : context.packaging.icons) {
    EXPECT_TRUE(std::filesystem::is_regular_file(SOURCE_DIR / path)) << path;
  }

  const framework::PackageInfo& package = context.framework.package;
  EXPECT_EQ(package.name, "quelmor");
  EXPECT_EQ(package.version, (support::Version{0, 1, 4, {}, {}}));
  EXPECT_EQ(package.authors, "");
  EXPECT_EQ(package.description, "quelmor desktop application");
  EXPECT_EQ(package.package_name, "quelmor-desktop");

  EXPECT_EQ(context.frontend.href(), "https://hosted.quelmor.example/");
  EXPECT_EQ(context.assets, EmbeddedAssets{});
}

class ContextAppTest : public framework::backend_testing::AppFixture {};

TEST_F(ContextAppTest, BuildsAnAppWithoutWindowsWhoseUpdaterTakesItsSettings) {
  // The context declares no windows, so after start() the app and the backend both have none.
  context = std::move(generated_context({}, HOSTED).framework);
  builder.plugin(framework::plugins::updater::init());
  start();
  EXPECT_TRUE(app->webview_windows().empty());
  EXPECT_TRUE(backend->window_labels().empty());
  EXPECT_TRUE(framework::plugins::updater::builder(*app).build().has_value());
  EXPECT_EQ(support::format_version(app->package_info().version), "0.1.4");
  EXPECT_EQ(backend->config().default_window_icon, app->context().default_window_icon);
}

}  // namespace
}  // namespace quelmor_desktop
