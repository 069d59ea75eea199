// The whole client as the update flow drives it (check, download, install) against a loopback
// release host, with archives signed by the minisign CLI. Every attack ends with a clear error and
// the installed bundle exactly as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/runtime.h"
#include "loopback_server.h"
#include "platform_linux/bundle.h"
#include "platform_linux/linux_update_client.h"
#include "testkit.h"

namespace framework::platform_linux {
namespace {

namespace fs = std::filesystem;
namespace updater = plugins::updater;
using ::testing::HasSubstr;
using update_testkit::Answer;
using update_testkit::base64;
using update_testkit::Entry;
using update_testkit::MinisignKeys;
using update_testkit::release_comment;
using update_testkit::TempDir;
using update_testkit::tree_snapshot;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Public, so that the rows of the attack table can arrange it.
class UpdateClientTest : public ::testing::Test {
 public:
  // Each test starts from an installed 0.1.4 bundle under apps and records its snapshot, which the
  // failing cases later compare the tree against. options.bundle points the client at that bundle,
  // and a test can reset it to act as a program run from elsewhere.
  void SetUp() override {
    fs::create_directories(apps);
    update_testkit::write_bundle(bundle, "0.1.4", "old program");
    installed_before = tree_snapshot(bundle);
    options.bundle = bundle;
  }

  // A well-formed archive whose bundle declares `version`. Passing another version gives real
  // content that does not match what is offered, as the BadSignature and
  // BundleOfAnotherVersionInside rows use.
  Bytes archive(const std::string& version = "0.1.5") const {
    return update_testkit::tar_gz(update_testkit::bundle_entries(version, "new program"));
  }
  // Signs with the test key and a trusted comment naming `version` and the default target, so a
  // caller can sign for one version while publishing another, as the replay row does.
  std::string sign(const Bytes& bytes, const std::string& version = "0.1.5") const {
    return keys.sign(bytes, release_comment(version));
  }

  // The release host offers `version` with this archive and signature.
  void publish(const std::string& version, const Bytes& bytes, const std::string& minisig) {
    // The archive is served at a fixed path and the description's download URL points there, so a
    // row that later answers /q.tar.gz again replaces only the archive and keeps the description.
    server.answer("/q.tar.gz", Answer::ok(std::string(bytes.begin(), bytes.end())));
    publish_description(nlohmann::json{
        {"version", version},
        {"downloads",
         {{{"target", "linux-x86_64"}, {"url", server.url("/q.tar.gz")}, {"minisig", minisig}}}}}
                            .dump());
  }
  // Serves raw text as the description, so rows can publish malformed or hand-written JSON; the
  // DescriptionNotFound row expects a 404 when nothing was published at all.
  void publish_description(const std::string& text) {
    server.answer("/desktop/current/updater.json", Answer::ok(text));
  }
  // Archives arbitrary entries and signs them correctly for 0.1.5, so any refusal can only come
  // from the client's checks on the archive's content, not from the signature.
  void publish_signed(const std::vector<Entry>& entries) {
    const Bytes bytes = update_testkit::tar_gz(entries);
    publish("0.1.5", bytes, sign(bytes));
  }

  // Check, download and install as the update flow does; the outcome as text.
  std::string update() {
    // Settings are built afresh on each call from the current key and host URL; the public key
    // goes in as base64 of the whole .pub text.
    auto settings = std::make_shared<updater::UpdaterSettings>();
    settings->endpoints.push_back(
        support::Url::parse(server.url("/desktop/current/updater.json")).value());
    settings->pubkey = base64(keys.public_key_file());
    settings->raw = {{"pubkey", settings->pubkey}, {"requireSignedVersion", true}};
    // The client is made only when update() runs, after a row's arrange step, so options a row
    // changed (no bundle, lower install limits) take effect.
    auto client = std::make_shared<LinuxUpdateClient>(options);
    // The running version is fixed at 0.1.4 to match SetUp's bundle; check_timeout is read here,
    // so a row must lower it before update() runs.
    const updater::Updater checker(client, settings, support::parse_version("0.1.4").value(),
                                   check_timeout);
    // Each stage reports failure with its own prefix, which the rows' expected outcomes match; the
    // progress callbacks write to pieces and ends through the captured this.
    auto handle = runtime::spawn([this, checker]() -> Task<std::string> {
      auto checking = checker.check();
      auto found = co_await std::move(checking);
      if (!found) co_return "check failed: " + found.error().message();
      // found holds an optional update: empty means the offered version is not newer than 0.1.4,
      // as with the equal and older versions in the table.
      if (!*found) co_return "up to date";
      updater::Update update = **found;
      update.download_timeout(5s);
      auto downloading = update.download(
          [this](std::size_t length, std::optional<std::uint64_t> total) {
            pieces.emplace_back(length, total);
          },
          [this] { ++ends; });
      auto bytes = co_await std::move(downloading);
      if (!bytes) co_return "download failed: " + bytes.error().message();
      // install receives the downloaded bytes directly, as the update flow hands them over.
      const auto installed = update.install(*bytes);
      co_return installed ? "installed " + update.version()
                          : "install failed: " + installed.error().message();
    });
    // join waits for the task; a task-level error gets its own prefix so it cannot be mistaken for
    // a stage outcome.
    auto outcome = handle.join();
    return outcome ? *outcome : "task failed: " + outcome.error().message();
  }

  // Lists the apps folder so tests can assert that nothing but the bundle is left beside it after
  // an install or a refusal.
  std::vector<std::string> apps_listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(apps)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Declaration order is initialisation order: keys, apps and bundle are built from dir, so dir
  // must stay declared first.
  TempDir dir;
  MinisignKeys keys{dir.path() / "keys"};
  update_testkit::LoopbackServer server;
  fs::path apps = dir.path() / "apps";
  fs::path bundle = apps / "quelmor-desktop";
  std::string installed_before;
  ClientOptions options;
  // Read when update() builds the checker, so StallingServer can lower it to 300 ms.
  std::optional<std::chrono::milliseconds> check_timeout = 5s;
  // The chunk length and announced total of each progress callback, in order; the first test sums
  // the lengths and checks every total.
  std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>> pieces;
  int ends = 0;
};

TEST_F(UpdateClientTest, ASigned015BundleReplacesTheInstalled014One) {
  const Bytes bytes = archive();
  publish("0.1.5", bytes, sign(bytes));
  EXPECT_EQ(update(), "installed 0.1.5");

  // The installed tree is the archive's, as the system's tar unpacks it.
  TempDir expected;
  // Unpacks the same bytes with the system's tar into a separate folder, giving an independent
  // reference tree to compare the installed one with.
  update_testkit::write_file(expected.path() / "q.tar.gz", bytes);
  ASSERT_EQ(update_testkit::run("tar -xzf '" + (expected.path() / "q.tar.gz").string() + "' -C '" +
                                expected.path().string() + "'"),
            0);
  EXPECT_EQ(tree_snapshot(bundle), tree_snapshot(expected.path() / "quelmor-desktop"));
  EXPECT_EQ(apps_listing(), std::vector<std::string>{"quelmor-desktop"});

  // The chunk lengths must add up to exactly the archive size, every callback must announce that
  // size as the total, and the end callback fires once.
  std::uint64_t received = 0;
  for (const auto& [length, total] : pieces) {
    received += length;
    EXPECT_EQ(total, bytes.size());
  }
  EXPECT_EQ(received, bytes.size());
  EXPECT_EQ(ends, 1);
  // Every request, for the description and the archive alike, carries the running version 0.1.4 in
  // the User-Agent.
  for (const auto& request : server.requests()) {
    EXPECT_THAT(request, HasSubstr("User-Agent: quelmor-desktop/0.1.4 (linux-x86_64)\r\n"));
  }
}

// With no bundle configured, check and download still complete (ends is 1) and only install
// refuses, leaving the tree at the old bundle path as SetUp made it.
TEST_F(UpdateClientTest, AProgramOutsideABundleChecksAndDownloadsButCannotInstall) {
  options.bundle.reset();
  const Bytes bytes = archive();
  publish("0.1.5", bytes, sign(bytes));
  const std::string outcome = update();
  EXPECT_THAT(outcome, HasSubstr("install failed: this program is not running from an installed "
                                 "quelmor-desktop bundle"));
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(tree_snapshot(bundle), installed_before);
}

// make bundle and scripts/sign-release.sh, as a release is made, give what the client installs.
TEST_F(UpdateClientTest, TheReleaseScriptsMakeAReleaseTheClientAccepts) {
  // The scripts folder is found two levels above the test data directory. make-bundle.sh is given
  // /bin/true as the program, so the installed executable can be run at the end and must exit 0.
  const fs::path scripts = fs::path(QUELMOR_TEST_DATA_DIR) / ".." / ".." / "scripts";
  const fs::path dist = dir.path() / "dist";
  ASSERT_EQ(update_testkit::run(fmt::format("'{}' /bin/true {} 0.1.5 linux-x86_64 '{}' >/dev/null",
                                            (scripts / "make-bundle.sh").string(), BUNDLE_NAME,
                                            dist.string())),
            0);
  const fs::path archive = dist / "quelmor-desktop-0.1.5-linux-x86_64.tar.gz";
  ASSERT_TRUE(fs::exists(archive));
  // sign-release.sh signs with the test secret key and writes dist/updater.json with download URLs
  // under the host's /dist and the NOTES text; the archive is then served at the matching path.
  ASSERT_EQ(
      update_testkit::run(fmt::format(
          "NOTES='Fixes.' '{}' '{}' '{}' '{}' >/dev/null", (scripts / "sign-release.sh").string(),
          keys.secret_key().string(), server.url("/dist"), archive.string())),
      0);
  const Bytes bytes = update_testkit::read_file(archive);
  server.answer("/dist/quelmor-desktop-0.1.5-linux-x86_64.tar.gz",
                Answer::ok(std::string(bytes.begin(), bytes.end())));
  const std::string description = update_testkit::text_of(dist / "updater.json");
  EXPECT_THAT(description, HasSubstr("\"notes\": \"Fixes.\""));
  publish_description(description);

  EXPECT_EQ(update(), "installed 0.1.5");
  EXPECT_TRUE(fs::exists(bundle / "share" / "applications" / "quelmor-desktop.desktop"));
  EXPECT_TRUE(fs::exists(bundle / "share" / "icons" / "hicolor" / "32x32" / "apps" /
                         "quelmor-desktop.png"));
  // The program given to make-bundle.sh was /bin/true, so exit status 0 shows the installed file
  // is present and still executable.
  EXPECT_EQ(update_testkit::run("'" + (bundle / "bin" / "quelmor-desktop").string() + "'"), 0);
}

// One row of the table: arrange runs on the fixture before update() and may publish content,
// replace answers, or change options or the timeout.
struct Attack {
  std::string name;
  std::function<void(UpdateClientTest&)> arrange;
  std::string outcome;  // the outcome begins with this or, after ": ", holds it
};

// Fixture plus row parameter, so each arrange lambda reaches the public fixture members directly.
class AttackTest : public UpdateClientTest, public ::testing::WithParamInterface<Attack> {};

// Every row is held to the same three checks: the expected text appears in the outcome, the bundle
// tree equals SetUp's snapshot and apps lists only the bundle. HasSubstr lets a row give just the
// distinctive part of a message.
TEST_P(AttackTest, EndsWithAClearErrorAndTheInstalledBundleUnchanged) {
  GetParam().arrange(*this);
  const std::string outcome = update();
  EXPECT_THAT(outcome, HasSubstr(GetParam().outcome));
  EXPECT_EQ(tree_snapshot(bundle), installed_before);
  EXPECT_EQ(apps_listing(), std::vector<std::string>{"quelmor-desktop"});
}

// Takes entries by value, so the caller's list is extended on a copy.
std::vector<Entry> with(std::vector<Entry> entries, Entry extra) {
  entries.push_back(std::move(extra));
  return entries;
}

std::vector<Entry> good_entries() {
  return update_testkit::bundle_entries("0.1.5", "new program");
}

// Row names become test names through the instantiation's name generator, so each must be unique
// and a valid identifier.
const std::vector<Attack> ATTACKS = {
    // Signatures
    {"BadSignature",
     [](UpdateClientTest& t) { t.publish("0.1.5", t.archive(), t.sign(t.archive("0.1.6"))); },
     "download failed: the update's signature does not match"},
    {"SignatureByAnotherKey",
     [](UpdateClientTest& t) {
       // A second key pair in its own folder; its valid signature must still be refused, because
       // the settings hold only t.keys' public key.
       const MinisignKeys other(t.dir.path() / "other");
       t.publish("0.1.5", t.archive(), other.sign(t.archive(), release_comment("0.1.5")));
     },
     "download failed: the update is signed with the key"},
    {"TrustedCommentWithoutVersion",
     [](UpdateClientTest& t) {
       // The trusted comment names a target but no version field.
       t.publish("0.1.5", t.archive(), t.keys.sign(t.archive(), "target:linux-x86_64"));
     },
     "does not name the version it was signed for"},
    {"ReplayedOldArchiveUnderANewVersion",
     [](UpdateClientTest& t) {
       // A genuine, correctly signed 0.1.3 archive offered as 0.1.5: the signature verifies, so
       // only the version in the trusted comment shows the mismatch.
       const Bytes old = t.archive("0.1.3");
       t.publish("0.1.5", old, t.sign(old, "0.1.3"));
     },
     "made for version 0.1.3, not for 0.1.5"},
    {"TrustedCommentWithAnotherTarget",
     [](UpdateClientTest& t) {
       t.publish("0.1.5", t.archive(),
                 t.keys.sign(t.archive(), release_comment("0.1.5", "linux-aarch64")));
     },
     "made for target linux-aarch64, not for linux-x86_64"},
    {"OlderVersionOffered",
     [](UpdateClientTest& t) {
       // Versions at or below the running 0.1.4 end the flow at the check with "up to date",
       // before any download.
       t.publish("0.1.3", t.archive("0.1.3"), t.sign(t.archive("0.1.3"), "0.1.3"));
     },
     "up to date"},
    {"EqualVersionOffered",
     [](UpdateClientTest& t) {
       t.publish("0.1.4", t.archive("0.1.4"), t.sign(t.archive("0.1.4"), "0.1.4"));
     },
     "up to date"},
    {"TamperedArchive",
     [](UpdateClientTest& t) {
       Bytes bytes = t.archive();
       const std::string minisig = t.sign(bytes);
       // Flipping one bit of the middle byte after signing keeps the signature but changes the
       // content it covers.
       bytes[bytes.size() / 2] ^= 0x40;
       t.publish("0.1.5", bytes, minisig);
     },
     "download failed: the update's signature does not match"},
    {"TruncatedArchive",
     [](UpdateClientTest& t) {
       Bytes bytes = t.archive();
       const std::string minisig = t.sign(bytes);
       // Halves the served bytes after signing; the stream ends cleanly but the signed content is
       // incomplete.
       bytes.resize(bytes.size() / 2);
       t.publish("0.1.5", bytes, minisig);
     },
     "download failed: the update's signature does not match"},
    // The release host
    {"ArchiveLargerThanTheLimit",
     [](UpdateClientTest& t) {
       // The archive answer becomes headers alone, with automatic length off and a Content-Length
       // of 513 << 20 bytes set by hand, one MiB over the 536870912-byte limit; the body stalls,
       // so the refusal must come from the header.
       t.publish("0.1.5", t.archive(), t.sign(t.archive()));
       Answer huge;
       huge.mode = Answer::Body::stall_after_head;
       huge.content_length = false;
       huge.headers.emplace_back("Content-Length", std::to_string(513ull << 20));
       t.server.answer("/q.tar.gz", huge);
     },
     "the update archive is larger than the limit of 536870912 bytes"},
    {"EndlessDescription",
     [](UpdateClientTest& t) {
       // An endless body with no length: only the description's limit of 1048576 bytes can end the
       // read.
       Answer endless;
       endless.mode = Answer::Body::endless;
       endless.content_length = false;
       t.server.answer("/desktop/current/updater.json", endless);
     },
     "the release description is larger than the limit of 1048576 bytes"},
    {"StallingServer",
     [](UpdateClientTest& t) {
       // The headers promise 500 bytes and then nothing comes; the check timeout is lowered to 300
       // ms, so the row ends quickly and the message names that limit.
       Answer stall;
       stall.mode = Answer::Body::stall_after_head;
       stall.content_length = false;
       stall.headers.emplace_back("Content-Length", "500");
       t.server.answer("/desktop/current/updater.json", stall);
       t.check_timeout = 300ms;
     },
     "the release description did not arrive within the time limit of 300 ms"},
    {"DescriptionNotFound", [](UpdateClientTest&) {},
     "check failed: the server answered the request for the release description with the "
     "status 404"},
    {"ArchiveServerError",
     [](UpdateClientTest& t) {
       // The description is valid and only the archive answers 500, so the failure appears at
       // download.
       t.publish("0.1.5", t.archive(), t.sign(t.archive()));
       Answer broken = Answer::ok("oops");
       broken.status = 500;
       t.server.answer("/q.tar.gz", broken);
     },
     "the request for the update archive with the status 500"},
    {"RedirectToAFileUrl",
     [](UpdateClientTest& t) {
       t.publish("0.1.5", t.archive(), t.sign(t.archive()));
       t.server.answer("/q.tar.gz", Answer::redirect("file:///etc/passwd"));
     },
     "led to an address that is not http(s)"},
    {"RedirectLoop",
     [](UpdateClientTest& t) {
       // Two answers redirecting to each other form a cycle that only a redirect limit ends.
       t.server.answer("/desktop/current/updater.json", Answer::redirect("/a"));
       t.server.answer("/a", Answer::redirect("/desktop/current/updater.json"));
     },
     "redirected too often"},
    {"DescriptionNotJson", [](UpdateClientTest& t) { t.publish_description("<html>"); },
     "check failed: the release description is not JSON"},
    {"NoEntryForThisTarget",
     [](UpdateClientTest& t) {
       // The only download listed is for another target.
       t.publish_description(
           R"({"version":"0.1.5","downloads":[{"target":"windows-x86_64","url":"https://a/b","minisig":"s"}]})");
     },
     "has no download for linux-x86_64"},
    {"NonSemverVersion",
     [](UpdateClientTest& t) { t.publish("0.1.5.1", t.archive(), t.sign(t.archive())); },
     "which is not a semantic version"},
    // Archives signed by the right key that still must not be installed
    {"PathWithDotDot",
     [](UpdateClientTest& t) {
       // From here each row uses publish_signed, so the signature is valid and the refusal must
       // come from the archive's entries or the unpacked bundle.
       t.publish_signed(with(good_entries(), {"quelmor-desktop/../evil", Entry::Type::file, "x"}));
     },
     "climbs with .."},
    {"AbsolutePath",
     [](UpdateClientTest& t) {
       t.publish_signed(with(good_entries(), {"/tmp/quelmor-evil", Entry::Type::file, "x"}));
     },
     "holds the absolute path /tmp/quelmor-evil"},
    {"SymlinkPointingOutside",
     [](UpdateClientTest& t) {
       // From share, ../ is the bundle root and ../../x lies above it.
       t.publish_signed(
           with(good_entries(), {"quelmor-desktop/share/out", Entry::Type::symlink, "../../x"}));
     },
     "symlink quelmor-desktop/share/out to ../../x, outside the bundle"},
    {"SymlinkToAnAbsolutePath",
     [](UpdateClientTest& t) {
       t.publish_signed(
           with(good_entries(), {"quelmor-desktop/etc", Entry::Type::symlink, "/etc"}));
     },
     "to the absolute path /etc"},
    {"HardLink",
     [](UpdateClientTest& t) {
       // The target is a file inside the bundle; the hard link is refused for its type alone.
       t.publish_signed(with(good_entries(), {"quelmor-desktop/passwd", Entry::Type::hardlink,
                                              "quelmor-desktop/bundle.json"}));
     },
     "holds the hard link quelmor-desktop/passwd"},
    {"DeviceNode",
     [](UpdateClientTest& t) {
       t.publish_signed(
           with(good_entries(), {"quelmor-desktop/null", Entry::Type::character_device, ""}));
     },
     "holds the device node quelmor-desktop/null"},
    {"Fifo",
     [](UpdateClientTest& t) {
       t.publish_signed(with(good_entries(), {"quelmor-desktop/pipe", Entry::Type::fifo, ""}));
     },
     "holds the FIFO quelmor-desktop/pipe"},
    {"SetuidFile",
     [](UpdateClientTest& t) {
       // Mode 04755 carries the setuid bit.
       t.publish_signed(
           with(good_entries(), {"quelmor-desktop/bin/su", Entry::Type::file, "x", 04755}));
     },
     "quelmor-desktop/bin/su with the setuid or setgid bit"},
    {"EntryOutsideTheBundleDirectory",
     [](UpdateClientTest& t) {
       t.publish_signed(with(good_entries(), {"other/file", Entry::Type::file, "x"}));
     },
     "holds other/file, which is not under quelmor-desktop/"},
    {"DecompressionBomb",
     [](UpdateClientTest& t) {
       // The unpacked limit is lowered to 1 MiB and a file of 8 << 20 zero bytes is added; gzip
       // shrinks the zeros to little, so only the unpacked size gives it away.
       t.options.install_limits.max_unpacked_bytes = 1 << 20;
       t.publish_signed(with(
           good_entries(), {"quelmor-desktop/share/zeros", Entry::Type::file, "", 0644, 8 << 20}));
     },
     "unpacks to more than 1048576 bytes"},
    {"TooManyEntries",
     [](UpdateClientTest& t) {
       // Even the correct archive is refused, so a good bundle holds more than five entries.
       t.options.install_limits.max_entries = 5;
       t.publish_signed(good_entries());
     },
     "holds more than 5 entries"},
    {"MissingExecutable",
     [](UpdateClientTest& t) {
       auto entries = good_entries();
       // Drops the program entirely; the next row keeps the file but removes its execute bits.
       std::erase_if(entries,
                     [](const Entry& e) { return e.path.ends_with("bin/quelmor-desktop"); });
       t.publish_signed(entries);
     },
     "install failed: the update holds no executable bin/quelmor-desktop"},
    {"ProgramNotExecutable",
     [](UpdateClientTest& t) {
       auto entries = good_entries();
       for (Entry& e : entries) {
         if (e.path.ends_with("bin/quelmor-desktop")) e.mode = 0644;
       }
       t.publish_signed(entries);
     },
     "no executable bin/quelmor-desktop"},
    {"BundleOfAnotherVersionInside",
     [](UpdateClientTest& t) {
       // Built for 0.1.6, then signed and offered as 0.1.5: signature and trusted comment agree,
       // and only the bundle.json inside disagrees.
       const Bytes bytes = t.archive("0.1.6");
       t.publish("0.1.5", bytes, t.sign(bytes));
     },
     "bundle.json names the version 0.1.6, not 0.1.5"},
};

// The last argument names each instance after its row.
INSTANTIATE_TEST_SUITE_P(Table, AttackTest, ::testing::ValuesIn(ATTACKS),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace framework::platform_linux
