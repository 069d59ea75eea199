#pragma once
// The application-wide hooks that the builder takes and `App::run` calls.

#include <functional>

#include "framework/error.h"
#include "framework/menu_types.h"
#include "framework/run_event.h"

namespace framework {

class App;

using SetupHook = std::function<Result<void>(App& app)>;
using MenuEventHandler = std::function<void(const App& app, const MenuEvent& event)>;
using RunEventHandler = std::function<void(const App& app, const RunEvent& event)>;

}  // namespace framework
