#include "backend_gtk/render_policy.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace framework::backend_gtk {
namespace {

bool has_render_node() {
  DIR* dri = opendir("/dev/dri");
  if (dri == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dri)) {
    if (std::strncmp(entry->d_name, "renderD", 7) == 0) {
      found = true;
      break;
    }
  }
  closedir(dri);
  return found;
}

bool flag_set(const char* value) {
  return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0 &&
         std::strcmp(value, "false") != 0;
}

bool software_gallium(const char* driver) {
  if (driver == nullptr) return false;
  const std::string_view name(driver);
  return name == "llvmpipe" || name == "softpipe" || name == "swr";
}

}  // namespace

bool accelerated_compositing(const RenderMachine& machine) {
  if (machine.override_value) {
    const std::string_view value = *machine.override_value;
    if (value == "on" || value == "1" || value == "always") return true;
    if (value == "off" || value == "0" || value == "never") return false;
  }
  // The engine composites with GL whatever the GL is. With software GL (llvmpipe: CI, most
  // virtual machines, remote desktops) every frame is rasterised by the CPU and then blended by a
  // GL emulated on the CPU as well: bench/startup_timing.py measures 90 to 130 MiB more across
  // the web and UI processes and a slower first load, for nothing a user sees, so drawing
  // without compositing is the cheaper path there. On a real GPU compositing is what keeps
  // scrolling and animations smooth, so the default stays.
  return !machine.software_forced && machine.render_node;
}

RenderMachine this_machine(std::string_view override_variable) {
  RenderMachine machine;
  if (!override_variable.empty()) {
    if (const char* value = std::getenv(std::string(override_variable).c_str()); value != nullptr) {
      machine.override_value = value;
    }
  }
  machine.software_forced = flag_set(std::getenv("LIBGL_ALWAYS_SOFTWARE")) ||
                            software_gallium(std::getenv("GALLIUM_DRIVER"));
  // The engine renders through EGL on a DRM render node (GBM); where the kernel offers none,
  // Mesa has only its software rasterisers. Looking for the node is a directory read, where
  // asking GL for its renderer string would mean loading the GL driver and making a context in
  // the UI process before the first window, tens of milliseconds on the start-up path.
  machine.render_node = has_render_node();
  return machine;
}

std::vector<std::string> prepare_drawing_without_gl() {
  std::vector<std::string> set;
  for (const auto& [name, value] :
       {std::pair{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}, std::pair{"GDK_GL", "disable"}}) {
    if (std::getenv(name) == nullptr && ::setenv(name, value, 0) == 0) set.emplace_back(name);
  }
  return set;
}

}  // namespace framework::backend_gtk
