// Fuzz target of the reader of a page's diagnostic record: any JSON a page can send must either
// read as a record or be refused with a text, never throw or crash, and a record that reads must
// read the same again from both of its JSON forms.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "logging/renderer_record.h"

namespace {

using quelmor_desktop::logging::read_renderer_record;
using quelmor_desktop::logging::RendererRecord;

void require(bool holds) {
  if (!holds) std::abort();
}

bool same(const RendererRecord& a, const RendererRecord& b) {
  return a.event == b.event && a.message == b.message && a.page_id == b.page_id &&
         a.navigation_type == b.navigation_type && a.online == b.online &&
         a.visibility_state == b.visibility_state && a.persisted == b.persisted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const nlohmann::json value = nlohmann::json::parse(data, data + size, nullptr, false);
  if (value.is_discarded()) return 0;
  const auto record = read_renderer_record(value);
  if (!record) {
    require(!record.error().empty());
    return 0;
  }
  const auto& event = quelmor_desktop::logging::renderer_event_info(record->event);
  require(quelmor_desktop::logging::parse_renderer_event(event.name) == record->event);
  static_cast<void>(quelmor_desktop::logging::within_size_limits(*record));
  const nlohmann::json as_array = {
      event.name,     record->message,          record->page_id,  record->navigation_type,
      record->online, record->visibility_state, record->persisted};
  const nlohmann::json as_object = {
      {"event", event.name},           {"message", record->message},
      {"pageId", record->page_id},     {"navigationType", record->navigation_type},
      {"online", record->online},      {"visibilityState", record->visibility_state},
      {"persisted", record->persisted}};
  for (const nlohmann::json& form : {as_array, as_object}) {
    const auto again = read_renderer_record(form);
    require(again.has_value() && same(*again, *record));
  }
  return 0;
}
