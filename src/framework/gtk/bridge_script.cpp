#include "framework/gtk/bridge_script.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "framework/gtk/page_api.h"
#include "framework/ipc.h"

namespace framework::gtk {
namespace {

// Runs at document start in the top frame, before any script of the page, so what it captures
// here is the engine's own: the handler's postMessage, JSON.stringify and Object's functions. The
// key never takes part in a call the page could hook: the message text is put together by string
// concatenation, and only the caller's own values go through JSON.stringify (an object holding
// the key would reach a page's Object.prototype.toJSON).
constexpr std::string_view TEMPLATE = R"JS((function () {
  'use strict';
  const keyJson = @KEY@;
  const handlers = window.webkit.messageHandlers;
  const channel = window.opener !== null ? handlers[@POPUP_HANDLER@] : handlers[@HANDLER@];
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const reject = Promise.reject.bind(Promise);

  function invoke(command, args) {
    if (typeof command !== 'string') return reject(new TypeError('the command must be a string'));
    let body;
    try {
      body = '{"key":' + keyJson + ',"cmd":' + stringify(command) + ',"args":' +
        (args === undefined ? '{}' : stringify(args)) + '}';
    } catch (error) {
      return reject(error);
    }
    return post(body);
  }

  Object.defineProperty(window, @GLOBAL@, {
    value: Object.freeze({ invoke, ipcOrigin: @IPC_ORIGIN@ }),
    writable: false,
    enumerable: false,
    configurable: false,
  });

  const dragAttribute = @DRAG_ATTRIBUTE@;
  const interactive = 'a[href], area[href], button, input, select, textarea, label, summary, ' +
    'option, iframe, [contenteditable]:not([contenteditable="false"]), [tabindex]:not([tabindex="-1"]), ' +
    '[role="button"], [role="link"], [role="checkbox"], [role="radio"], [role="switch"], ' +
    '[role="slider"], [role="textbox"], [role="tab"], [role="menuitem"], [role="option"]';

  function dragRegion(target) {
    if (!(target instanceof Element)) return null;
    for (let element = target; element !== null; element = element.parentElement) {
      if (!element.hasAttribute(dragAttribute)) continue;
      if (element === target) return element;
      if (element.getAttribute(dragAttribute) !== 'deep') return null;
      for (let inner = target; inner !== element; inner = inner.parentElement) {
        if (inner.matches(interactive)) return null;
      }
      return element;
    }
    return null;
  }

  function send(command) {
    invoke(command).catch(() => {});
  }

  // The move starts on the first motion with the button held, not on the press: a window move
  // takes the pointer away from the page, and a double click would never arrive.
  let armed = false;
  document.addEventListener('mousedown', (event) => {
    armed = event.button === 0 && event.detail <= 1 && dragRegion(event.target) !== null;
  });
  document.addEventListener('mousemove', (event) => {
    if (!armed) return;
    armed = false;
    if ((event.buttons & 1) !== 0) send('plugin:window|start_dragging');
  });
  document.addEventListener('mouseup', () => {
    armed = false;
  });
  document.addEventListener('dblclick', (event) => {
    if (event.button === 0 && dragRegion(event.target) !== null) {
      send('plugin:window|internal_toggle_maximize');
    }
  });
})();
)JS";

void replace(std::string& text, std::string_view marker, const std::string& value) {
  const auto at = text.find(marker);
  if (at != std::string::npos) text.replace(at, marker.size(), value);
}

std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump();
}

}  // namespace

std::string bridge_script(std::string_view key) {
  std::string script(TEMPLATE);
  // The key is inlined as the JSON text of a string, ready to be concatenated into messages.
  replace(script, "@KEY@", json_string(json_string(key)));
  replace(script, "@HANDLER@", json_string(BRIDGE_HANDLER));
  replace(script, "@POPUP_HANDLER@", json_string(BRIDGE_POPUP_HANDLER));
  replace(script, "@GLOBAL@", json_string(PAGE_GLOBAL));
  replace(script, "@IPC_ORIGIN@", json_string(IPC_ORIGIN));
  replace(script, "@DRAG_ATTRIBUTE@", json_string(DRAG_REGION_ATTRIBUTE));
  return script;
}

}  // namespace framework::gtk
