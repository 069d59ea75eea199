// Writes a page script exactly as the shell attaches it to every app window: the diagnostics
// script with its configuration (--diagnostics), the find bar (--find-bar) or the window-chrome
// script with its configuration (--chrome), or the framework's own bridge script for a fixed test
// key (--bridge). Lets the scripts run
// in a browser under test without the shell around them.

#include "main/page_scripts.h"

#include <iostream>
#include <string_view>

#include "backend_gtk/bridge_script.h"

int main(int argc, char** argv) {
  const std::string_view mode = argc == 2 ? argv[1] : "";
  if (mode == "--diagnostics") {
    std::cout << quelmor_desktop::diagnostics_script();
  } else if (mode == "--chrome") {
    std::cout << quelmor_desktop::macos_chrome_script();
  } else if (mode == "--bridge") {
    std::cout << framework::backend_gtk::bridge_script("bridge-test-key");
  } else if (mode == "--find-bar") {
    std::cout << quelmor_desktop::find_bar_script();
  } else {
    std::cerr << "usage: page_scripts --diagnostics | --find-bar | --chrome | --bridge\n";
    return 2;
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}
