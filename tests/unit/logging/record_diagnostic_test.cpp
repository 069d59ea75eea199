// The page command "record_diagnostic": the two JSON forms, the reader's refusals, the byte limits,
// the levels and the written context, and that no failure writes anything.

#include "logging/record_diagnostic.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "backend_testing/app_fixture.h"
#include "config/page_permissions.h"
#include "framework/webview_window_builder.h"
#include "logging/renderer_record.h"

namespace quelmor_desktop::logging {
namespace {

using nlohmann::json;

constexpr std::string_view PAGE = "https://app.example.test/inbox";

json record_object() {
  return {{"event", "page_started"}, {"message", ""},
          {"pageId", "p"},           {"navigationType", "navigate"},
          {"online", true},          {"visibilityState", "visible"},
          {"persisted", false}};
}

json with(json record, const char* key, json value) {
  record[key] = std::move(value);
  return record;
}

class RecordDiagnostic : public framework::backend_testing::AppFixture {
 protected:
  void SetUp() override {
    start();
    auto built =
        framework::WebviewWindowBuilder(
            *app, "window-1", framework::WebviewUrl::external(support::Url::parse(PAGE).value()))
            .build();
    ASSERT_TRUE(built);
    window = *built;
  }
  void TearDown() override {
    window.reset();  // the handle keeps the application alive
    AppFixture::TearDown();
  }

  framework::CommandResult call(json args, std::string command = "record_diagnostic") {
    return record_diagnostic(
        framework::Invoke(std::move(command), std::move(args), window, std::string(PAGE)), &logger);
  }
  framework::CommandResult call_record(json record) {
    return call({{"record", std::move(record)}});
  }

  std::vector<LogRecord> written() {
    std::vector<LogRecord> records;
    while (auto message = queue.second.try_recv()) {
      records.push_back(std::get<LogRecord>(std::move(*message)));
    }
    return records;
  }

  std::optional<framework::WebviewWindow> window;
  std::pair<support::mpsc::Sender<LogMessage>, support::mpsc::Receiver<LogMessage>> queue =
      support::mpsc::bounded<LogMessage>(4);
  DroppedCounter dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
  DiagnosticLogger logger{queue.first, dropped};
};

TEST_F(RecordDiagnostic, ObjectAndArrayFormsAreLoggedAlikeWithTheSixKeyContext) {
  ASSERT_EQ(call_record(record_object()), json());
  ASSERT_EQ(call_record(json::array({"page_started", "", "p", "navigate", true, "visible", false})),
            json());
  // Keys in any order are the same object.
  ASSERT_EQ(call_record(json::parse(R"({"persisted":false,"visibilityState":"visible",)"
                                    R"("online":true,"navigationType":"navigate","pageId":"p",)"
                                    R"("message":"","event":"page_started"})")),
            json());
  const auto records = written();
  ASSERT_EQ(records.size(), 3u);
  for (const LogRecord& record : records) {
    std::string line;
    append_log_record_json(line, record);
    EXPECT_NE(line.find(R"("context":{"navigation_type":"navigate","online":true,"page_id":"p",)"
                        R"("persisted":false,"visibility":"visible","window":"window-1"},)"
                        R"("level":"INFO","message":"","msg":"page_started",)"),
              std::string::npos)
        << line;
  }
}

TEST_F(RecordDiagnostic, EachEventHasItsFixedLevelAndItsNameUnchanged) {
  const std::pair<const char*, const char*> table[] = {
      {"console_error", "ERROR"},        {"console_warn", "WARN"},
      {"uncaught_error", "ERROR"},       {"unhandled_rejection", "ERROR"},
      {"resource_load_failed", "ERROR"}, {"http_failure", "ERROR"},
      {"network_failure", "ERROR"},      {"page_started", "INFO"},
      {"page_hidden", "INFO"},           {"page_shown", "INFO"},
      {"network_online", "INFO"},        {"network_offline", "WARN"},
      {"visibility_changed", "INFO"},    {"log_records_dropped", "WARN"}};
  ASSERT_EQ(std::size(table), RENDERER_EVENTS.size());
  for (auto [name, level] : table) {
    ASSERT_EQ(call_record(with(with(record_object(), "event", name), "message", "m")), json())
        << name;
    const auto records = written();
    ASSERT_EQ(records.size(), 1u) << name;
    EXPECT_EQ(records[0].msg, name);
    EXPECT_EQ(record_level_text(records[0].level), level) << name;
    EXPECT_EQ(records[0].message, "m");
  }
}

TEST_F(RecordDiagnostic, TheMessageIsSanitisedLikeEveryRecord) {
  ASSERT_EQ(call_record(with(record_object(), "message",
                             "GET https://api.example.test/v1?token=abc#frag failed")),
            json());
  // What the page script reports for an image that did not load: its tag and its address.
  ASSERT_EQ(call_record(with(with(record_object(), "event", "resource_load_failed"), "message",
                             "IMG ftp://user:pw@files.example.test/a.png?sig=1")),
            json());
  const auto records = written();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].message, "GET https://api.example.test/v1 failed");
  EXPECT_EQ(records[1].message, "IMG ftp://files.example.test/a.png");
}

TEST_F(RecordDiagnostic, TextsExactlyAtTheirByteLimitsAreAccepted) {
  json record = record_object();
  record["message"] = std::string(MESSAGE_LIMIT_BYTES, 'm');
  record["pageId"] = std::string(64, 'p');
  record["navigationType"] = std::string(32, 'n');
  record["visibilityState"] = std::string(16, 'v');
  ASSERT_EQ(call_record(record), json());
  EXPECT_EQ(written().size(), 1u);
}

struct Refusal {
  const char* name;
  json args;
  std::string error;  // the whole text, or with a trailing '*' its beginning
};

class RecordDiagnosticRefusal : public RecordDiagnostic,
                                public ::testing::WithParamInterface<Refusal> {};

TEST_P(RecordDiagnosticRefusal, FailsWithItsTextAndWritesNothing) {
  const Refusal& c = GetParam();
  const auto result = call(c.args);
  ASSERT_FALSE(result.has_value());
  if (c.error.ends_with('*')) {
    EXPECT_TRUE(result.error().starts_with(c.error.substr(0, c.error.size() - 1)))
        << result.error();
  } else {
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_TRUE(written().empty());
  EXPECT_EQ(dropped->load(), 0u);
}

const std::string INVALID = "invalid args `record` for command `record_diagnostic`: ";
const std::string SEVEN_KEYS =
    "expected one of `event`, `message`, `pageId`, `navigationType`, `online`, "
    "`visibilityState`, `persisted`";
const std::string TOO_LONG = std::string(SIZE_LIMIT_ERROR);
// Sixteen characters, each two bytes in UTF-8.
const std::string SIXTEEN_WIDE = [] {
  std::string text;
  for (int i = 0; i < 16; ++i) text += "\u00e9";
  return text;
}();

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordDiagnosticRefusal,
    ::testing::Values(
        Refusal{"missing_argument", json::object(),
                "command record_diagnostic missing required key record"},
        Refusal{"eighth_key",
                {{"record", with(record_object(), "extra", 1)}},
                INVALID + "unknown field `extra`, " + SEVEN_KEYS},
        Refusal{"missing_key",
                {{"record",
                  [] {
                    json r = record_object();
                    r.erase("persisted");
                    return r;
                  }()}},
                INVALID + "missing field `persisted`"},
        Refusal{"string_for_boolean",
                {{"record", with(record_object(), "online", "true")}},
                INVALID + "invalid type: string, expected a boolean"},
        Refusal{"number_for_string",
                {{"record", with(record_object(), "pageId", 7)}},
                INVALID + "invalid type: number, expected a string"},
        Refusal{"event_outside_the_table",
                {{"record", with(record_object(), "event", "page_load")}},
                INVALID + "unknown variant `page_load`, expected one of `console_error`, "
                          "`console_warn`, `uncaught_error`, `unhandled_rejection`, "
                          "`resource_load_failed`, `http_failure`, `network_failure`, "
                          "`page_started`, `page_hidden`, `page_shown`, `network_online`, "
                          "`network_offline`, `visibility_changed`, `log_records_dropped`"},
        Refusal{"event_not_a_string",
                {{"record", with(record_object(), "event", 0)}},
                INVALID + "invalid type: number, expected a string"},
        Refusal{"six_elements",
                {{"record", json::array({"page_started", "", "p", "navigate", true, "visible"})}},
                INVALID + "invalid length 6, expected struct RendererRecord with 7 elements"},
        Refusal{"eight_elements",
                {{"record",
                  json::array({"page_started", "", "p", "navigate", true, "visible", false, 1})}},
                INVALID + "invalid length 8, expected fewer elements in array"},
        Refusal{"array_with_a_wrong_type",
                {{"record", json::array({"page_started", "", "p", "navigate", "yes", "v", false})}},
                INVALID + "invalid type: string, expected a boolean"},
        Refusal{"neither_object_nor_array",
                {{"record", "page_started"}},
                INVALID + "invalid type: string, expected struct RendererRecord"},
        Refusal{"null_record",
                {{"record", nullptr}},
                INVALID + "invalid type: null, expected struct RendererRecord"},
        Refusal{"message_one_byte_over",
                {{"record", with(record_object(), "message", std::string(32769, 'm'))}},
                TOO_LONG},
        Refusal{"page_id_one_byte_over",
                {{"record", with(record_object(), "pageId", std::string(65, 'p'))}},
                TOO_LONG},
        Refusal{"navigation_type_one_byte_over",
                {{"record", with(record_object(), "navigationType", std::string(33, 'n'))}},
                TOO_LONG},
        Refusal{"visibility_one_byte_over",
                {{"record", with(record_object(), "visibilityState", std::string(17, 'v'))}},
                TOO_LONG},
        Refusal{"visibility_sixteen_characters_thirty_two_bytes",
                {{"record", with(record_object(), "visibilityState", SIXTEEN_WIDE)}},
                TOO_LONG}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordDiagnostic, ACallerThatIsNoWebviewWindowIsRefusedBeforeTheArgument) {
  const auto result = record_diagnostic(
      framework::Invoke("record_diagnostic", json::object(), std::nullopt, std::string(PAGE)),
      &logger);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "command record_diagnostic was not called from a web-view window");
  EXPECT_TRUE(written().empty());
}

TEST_F(RecordDiagnostic, SucceedsWhenTheSinkIsUnsetOrTheQueueIsFull) {
  const framework::Invoke invoke("record_diagnostic", {{"record", record_object()}}, window,
                                 std::string(PAGE));
  EXPECT_EQ(record_diagnostic(invoke, nullptr), json());
  EXPECT_TRUE(written().empty());
  for (int i = 0; i < 4; ++i) ASSERT_EQ(call_record(record_object()), json());
  EXPECT_EQ(dropped->load(), 0u);
  EXPECT_EQ(call_record(record_object()), json());
  EXPECT_EQ(dropped->load(), 1u);
  EXPECT_EQ(written().size(), 4u);
}

TEST_F(RecordDiagnostic, OnlyTheExactCommandNameIsHandled) {
  for (const char* name : {"record_diagnosticx", "record_diagnostic ", "record_diagnosti",
                           "Record_diagnostic", "plugin:app|record_diagnostic"}) {
    const framework::Invoke invoke(name, {{"record", record_object()}}, window, std::string(PAGE));
    EXPECT_FALSE(handle_page_command(invoke, &logger).has_value()) << name;
  }
  const framework::Invoke invoke("record_diagnostic", json::object(), window, std::string(PAGE));
  const auto outcome = handle_page_command(invoke, &logger);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->has_value());  // handled, and refused for its missing argument
}

// The application's manifest is written in the context, which cannot see the shell's command
// table; this keeps the two lists equal.
TEST(PageCommands, TheApplicationManifestGrantsExactlyTheShellsCommands) {
  const framework::acl::Manifest manifest = app_manifest();
  std::vector<std::string_view> granted;
  for (const auto& [identifier, permission] : manifest.permissions) {
    granted.insert(granted.end(), permission.commands_allowed.begin(),
                   permission.commands_allowed.end());
  }
  std::ranges::sort(granted);
  std::vector<std::string_view> names = page_command_names();
  std::ranges::sort(names);
  EXPECT_EQ(granted, names);
}

}  // namespace
}  // namespace quelmor_desktop::logging
