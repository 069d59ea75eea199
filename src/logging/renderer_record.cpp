/*
 * Turns a page's JSON value into a RendererRecord. It accepts either an object keyed by the seven
 * page-facing names or an array of the seven values by position. Both forms pass each value
 * through the same per-field reader, so type rules and error texts match. The first fault ends the
 * read with a text naming it.
 */
#include "logging/renderer_record.h"

#include <optional>

namespace quelmor_desktop::logging {
namespace {

constexpr std::string_view RECORD_TYPE = "struct RendererRecord";
// Sizes FIELD_NAMES and the seen-table, and must match the enum's count; the array form's error
// spells the same count as "7".
constexpr std::size_t FIELD_COUNT = 7;

// The page-facing keys, in the order of the array form and of the error that lists them.
enum Field : std::size_t {
  event_field,
  message_field,
  page_id_field,
  navigation_type_field,
  online_field,
  visibility_state_field,
  persisted_field,
};
constexpr std::array<std::string_view, FIELD_COUNT> FIELD_NAMES{
    "event", "message", "pageId", "navigationType", "online", "visibilityState", "persisted"};

// Joins names as `a`, `b`, `c`; no names give an empty string.
std::string quoted_list(auto names) {
  std::string list;
  for (const std::string_view name : names) {
    if (!list.empty()) list += ", ";
    list += '`';
    list += name;
    list += '`';
  }
  return list;
}

// For example, a number where a string belongs gives "invalid type: number, expected a string".
std::unexpected<std::string> invalid_type(const nlohmann::json& value, std::string_view expected) {
  return std::unexpected("invalid type: " + std::string(value.type_name()) + ", expected " +
                         std::string(expected));
}

std::expected<std::string, std::string> read_string(const nlohmann::json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get_ref<const std::string&>();
}

std::expected<bool, std::string> read_bool(const nlohmann::json& value) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  return value.get<bool>();
}

std::expected<void, std::string> read_field(RendererRecord& record, std::size_t field,
                                            const nlohmann::json& value) {
  // On a failed read the target keeps its value; on success the read value is moved into it.
  const auto store = [](auto& into, auto read) -> std::expected<void, std::string> {
    if (!read) return std::unexpected(std::move(read.error()));
    into = std::move(*read);
    return {};
  };
  switch (field) {
    case event_field: {
      // The event needs its own type check before its name is matched against RENDERER_EVENTS.
      if (!value.is_string()) return invalid_type(value, "a string");
      auto event = parse_renderer_event(value.get_ref<const std::string&>());
      if (!event) return std::unexpected(std::move(event.error()));
      record.event = *event;
      return {};
    }
    case message_field:
      return store(record.message, read_string(value));
    case page_id_field:
      return store(record.page_id, read_string(value));
    case navigation_type_field:
      return store(record.navigation_type, read_string(value));
    case online_field:
      return store(record.online, read_bool(value));
    case visibility_state_field:
      return store(record.visibility_state, read_string(value));
    // Only persisted_field reaches here, since both callers pass indices below FIELD_COUNT.
    default:
      return store(record.persisted, read_bool(value));
  }
}

std::optional<std::size_t> field_index(std::string_view key) {
  for (std::size_t i = 0; i < FIELD_COUNT; ++i) {
    if (FIELD_NAMES[i] == key) return i;
  }
  return std::nullopt;
}

std::expected<RendererRecord, std::string> read_object(const nlohmann::json& object) {
  RendererRecord record;
  std::array<bool, FIELD_COUNT> seen{};
  // Keys are read in the object's iteration order, and the first unknown key or ill-typed value
  // ends the read before any missing key is checked.
  for (const auto& [key, value] : object.items()) {
    const auto field = field_index(key);
    if (!field) {
      return std::unexpected("unknown field `" + key + "`, expected one of " +
                             quoted_list(FIELD_NAMES));
    }
    if (auto read = read_field(record, *field, value); !read) {
      return std::unexpected(std::move(read.error()));
    }
    seen[*field] = true;
  }
  // Missing keys are reported in FIELD_NAMES order, so with "event" and "pageId" both absent the
  // error names `event`.
  for (std::size_t i = 0; i < FIELD_COUNT; ++i) {
    if (!seen[i]) return std::unexpected("missing field `" + std::string(FIELD_NAMES[i]) + "`");
  }
  return record;
}

std::expected<RendererRecord, std::string> read_array(const nlohmann::json& array) {
  const std::size_t length = array.size();
  RendererRecord record;
  for (std::size_t i = 0; i < FIELD_COUNT; ++i) {
    // With 3 elements, elements 0 to 2 are read first and may fail on their own; if they pass, i
    // == 3 fails with "invalid length 3, expected struct RendererRecord with 7 elements".
    if (i == length) {
      return std::unexpected("invalid length " + std::to_string(length) + ", expected " +
                             std::string(RECORD_TYPE) + " with 7 elements");
    }
    if (auto read = read_field(record, i, array[i]); !read) {
      return std::unexpected(std::move(read.error()));
    }
  }
  // An over-long array is rejected only after all seven values are read, so a bad value among the
  // first seven is reported instead.
  if (length > FIELD_COUNT) {
    return std::unexpected("invalid length " + std::to_string(length) +
                           ", expected fewer elements in array");
  }
  return record;
}

}  // namespace

bool within_size_limits(const RendererRecord& record) {
  return record.message.size() <= MESSAGE_LIMIT_BYTES &&
         record.page_id.size() <= PAGE_ID_LIMIT_BYTES &&
         record.navigation_type.size() <= NAVIGATION_TYPE_LIMIT_BYTES &&
         record.visibility_state.size() <= VISIBILITY_STATE_LIMIT_BYTES;
}

std::expected<RendererEvent, std::string> parse_renderer_event(std::string_view name) {
  // The enum value is the table index, so RENDERER_EVENTS must list the events in RendererEvent's
  // order.
  for (std::size_t i = 0; i < RENDERER_EVENTS.size(); ++i) {
    if (RENDERER_EVENTS[i].name == name) return static_cast<RendererEvent>(i);
  }
  std::array<std::string_view, RENDERER_EVENTS.size()> names;
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = RENDERER_EVENTS[i].name;
  return std::unexpected("unknown variant `" + std::string(name) + "`, expected one of " +
                         quoted_list(names));
}

std::string_view expect_renderer_record() {
  return RECORD_TYPE;
}

std::expected<RendererRecord, std::string> read_renderer_record(const nlohmann::json& value) {
  if (value.is_object()) return read_object(value);
  if (value.is_array()) return read_array(value);
  // Any other JSON type, for example a string, gives "invalid type: string, expected struct
  // RendererRecord".
  return invalid_type(value, RECORD_TYPE);
}

}  // namespace quelmor_desktop::logging
