#!/bin/sh
# The include check over small trees: each faulty tree is refused with the line that names its
# fault, and a sound one passes.
set -u
check="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# make_tree NAME FILE:INCLUDE... — each FILE (under src/) includes the project file INCLUDE.
make_tree() {
  root="$work/$1/src"
  shift
  for entry in "$@"; do
    file=${entry%%:*}
    target=${entry#*:}
    mkdir -p "$root/$(dirname "$file")" "$root/$(dirname "$target")"
    touch "$root/$target"
    printf '#include "%s"\n' "$target" >>"$root/$file"
  done
}

# expect NAME STATUS PATTERN
expect() {
  output=$(python3 "$check" "$work/$1/src")
  status=$?
  if [ "$status" -ne "$2" ] || ! printf '%s\n' "$output" | grep -q -- "$3"; then
    echo "FAIL $1: status $status, output:"
    printf '%s\n' "$output"
    failed=1
  fi
}

make_tree sound framework/app.h:framework/error.h framework/app.cpp:framework/detail/core.h \
  framework/detail/core.h:framework/app.h backend_gtk/backend.cpp:framework/detail/core.h \
  main/entry.cpp:backend_gtk/backend.h main/entry.cpp:platform_linux/restart.h \
  platform_linux/restart.cpp:framework/error.h start_page/page.cpp:support/url.h
expect sound 0 "no include runs up a layer"

make_tree support_up support/url.cpp:framework/error.h
expect support_up 1 "support/url.cpp: includes framework/error.h"

make_tree module_into_main start_page/page.cpp:main/config.h
expect module_into_main 1 "start_page/page.cpp: includes main/config.h"

make_tree core_into_backend framework/menu.cpp:backend_gtk/quirks.h
expect core_into_backend 1 "framework/menu.cpp: includes backend_gtk/quirks.h"

make_tree backend_into_backend backend_testing/fixture.h:backend_gtk/backend.h
expect backend_into_backend 1 "another platform part's file"

make_tree toolkit_into_linux backend_gtk/loop.cpp:platform_linux/linux_update_client.h
expect toolkit_into_linux 1 "backend_gtk/loop.cpp: includes platform_linux/linux_update_client.h"

make_tree linux_into_main platform_linux/restart.cpp:main/desktop_main.h
expect linux_into_main 1 "platform_linux/restart.cpp: includes main/desktop_main.h"

make_tree public_into_detail framework/app.h:framework/detail/core.h
expect public_into_detail 1 "a public framework header includes the core's framework/detail/core.h"

make_tree loop framework/detail/a.h:framework/detail/b.h framework/detail/b.h:framework/detail/a.h
expect loop 1 "include loop: framework/detail/a.h -> framework/detail/b.h -> framework/detail/a.h"

exit "$failed"
