#!/usr/bin/env python3
"""Checks the project's include graph under a source root (default: src).

Layers, lowest first: support < framework core < platform parts (the GTK and testing backends and
the Linux services, beside the framework and apart from each other) < shell modules < main. A
file may include its own layer and the ones below it, never one above, and no platform part
includes another; the program's entry point, which composes them, is main's. Which shell module
may use which is the build's to say (each is a library that names the modules it uses). Besides, the framework's public headers do not include its
detail headers (the core sits behind them, not in front), and no header includes itself back
through a chain of others. Prints one line per violation and exits 1 when there is any.
"""

import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
PLATFORM = ("backend_gtk/", "backend_testing/", "platform_linux/")
SHELL_MODULES = ("logging/", "updater/", "start_page/", "external_windows/", "macos_frame/",
                 "macos_chrome/")
# Files the build writes into its own include roots (generated configuration, embedded assets).
GENERATED = ("config/", "embedded/")


def layer(path):
    """The layer rank of a project path such as "framework/app.h", or None when unknown."""
    if path.startswith("support/"):
        return 0
    if path.startswith(PLATFORM):
        return 2
    if path.startswith("framework/"):
        return 1
    if path.startswith(SHELL_MODULES):
        return 3
    if path.startswith("main/"):
        return 4
    return None


LAYER_NAMES = ["support", "framework core", "platform part", "shell module", "main"]


def platform_part(path):
    return next((part for part in PLATFORM if path.startswith(part)), None)


def is_public_framework_header(path):
    return (
        path.startswith("framework/")
        and path.endswith(".h")
        and not path.startswith("framework/detail/")
        and platform_part(path) is None
    )


def read_graph(root):
    graph = {}
    for file in sorted(root.rglob("*")):
        if file.suffix not in (".h", ".cpp") or not file.is_file():
            continue
        name = file.relative_to(root).as_posix()
        graph[name] = INCLUDE.findall(file.read_text(encoding="utf-8", errors="replace"))
    return graph


def layer_violations(graph):
    found = []
    for source, includes in graph.items():
        rank = layer(source)
        for target in includes:
            if target.startswith(GENERATED) or target not in graph:
                continue
            target_rank = layer(target)
            if rank is None or target_rank is None:
                continue
            if target_rank > rank:
                found.append(
                    f"{source}: includes {target}, a {LAYER_NAMES[target_rank]} file above its "
                    f"own layer ({LAYER_NAMES[rank]})"
                )
            elif rank == target_rank == 2 and platform_part(source) != platform_part(target):
                found.append(f"{source}: includes {target}, another platform part's file")
            if is_public_framework_header(source) and target.startswith("framework/detail/"):
                found.append(f"{source}: a public framework header includes the core's {target}")
    return found


def cycles(graph):
    """Each include loop once, as the chain of files that closes it."""
    found, state, stack = [], {}, []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for target in graph.get(node, []):
            if target not in graph:
                continue
            if state.get(target) == "open":
                loop = stack[stack.index(target):] + [target]
                found.append("include loop: " + " -> ".join(loop))
            elif target not in state:
                visit(target)
        stack.pop()
        state[node] = "done"

    sys.setrecursionlimit(10000)
    for node in graph:
        if node not in state:
            visit(node)
    return found


def main(argv):
    root = Path(argv[1] if len(argv) > 1 else "src")
    if not root.is_dir():
        print(f"{root}: not a directory", file=sys.stderr)
        return 2
    graph = read_graph(root)
    problems = layer_violations(graph) + cycles(graph)
    for problem in problems:
        print(problem)
    if not problems:
        print(f"{len(graph)} files: no include runs up a layer and none loops")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
