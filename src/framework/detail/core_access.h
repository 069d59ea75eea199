#pragma once
// The way from a public handle to the shared core behind it. Only the framework's own code and
// the testing fixture reach the core; the shell sees the handles alone.

#include <memory>

namespace framework {
class App;
class WebviewWindow;
}  // namespace framework

namespace framework::detail {

class AppCore;
struct WindowCore;

struct CoreAccess {
  static const std::shared_ptr<AppCore>& core(const App& app);
  static const std::shared_ptr<WindowCore>& core(const WebviewWindow& window);
};

}  // namespace framework::detail
