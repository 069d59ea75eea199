#pragma once
// What a page reports through the command "record_diagnostic": the record, its event kinds with
// their levels, and the reader that turns the page's JSON into a record. The reader faces page
// input, so it only inspects the value it is given and never throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "logging/record_level.h"

namespace quelmor_desktop::logging {

enum class RendererEvent : std::uint8_t {
  console_error,
  console_warn,
  uncaught_error,
  unhandled_rejection,
  resource_load_failed,
  http_failure,
  network_failure,
  page_started,
  page_hidden,
  page_shown,
  network_online,
  network_offline,
  visibility_changed,
  log_records_dropped,
};

struct RendererEventInfo {
  std::string_view name;  // the page's name, logged unchanged as the record's "msg"
  RecordLevel level;
};

// Indexed by RendererEvent; parse_renderer_event lists the names in this order.
inline constexpr std::array<RendererEventInfo, 14> RENDERER_EVENTS{{
    {"console_error", RecordLevel::error},
    {"console_warn", RecordLevel::warn},
    {"uncaught_error", RecordLevel::error},
    {"unhandled_rejection", RecordLevel::error},
    {"resource_load_failed", RecordLevel::error},
    {"http_failure", RecordLevel::error},
    {"network_failure", RecordLevel::error},
    {"page_started", RecordLevel::info},
    {"page_hidden", RecordLevel::info},
    {"page_shown", RecordLevel::info},
    {"network_online", RecordLevel::info},
    {"network_offline", RecordLevel::warn},
    {"visibility_changed", RecordLevel::info},
    {"log_records_dropped", RecordLevel::warn},
}};

constexpr const RendererEventInfo& renderer_event_info(RendererEvent event) {
  return RENDERER_EVENTS[static_cast<std::size_t>(event)];
}

struct RendererRecord {
  RendererEvent event = RendererEvent::page_started;
  std::string message;
  std::string page_id;
  std::string navigation_type;
  bool online = false;
  std::string visibility_state;
  bool persisted = false;
};

// Byte limits of the UTF-8 texts; a text exactly at its limit is accepted.
inline constexpr std::size_t MESSAGE_LIMIT_BYTES = 32768;
inline constexpr std::size_t PAGE_ID_LIMIT_BYTES = 64;
inline constexpr std::size_t NAVIGATION_TYPE_LIMIT_BYTES = 32;
inline constexpr std::size_t VISIBILITY_STATE_LIMIT_BYTES = 16;

bool within_size_limits(const RendererRecord& record);

// The reader's error messages are texts for the page; they name what was wrong.
std::expected<RendererEvent, std::string> parse_renderer_event(std::string_view name);

// The description of the record type in the reader's errors: "struct RendererRecord".
std::string_view expect_renderer_record();

// An object with exactly the seven page-facing keys in any order, or an array of the seven values
// in the order "event", "message", "pageId", "navigationType", "online", "visibilityState",
// "persisted".
std::expected<RendererRecord, std::string> read_renderer_record(const nlohmann::json& value);

}  // namespace quelmor_desktop::logging
