#!/usr/bin/env python3
"""Writes the seed inputs of a fuzz target: its files under corpus/<target>, and inputs made from
the test data in the encoding its <target>_fuzz.cpp reads.

    seeds.py <target> <folder>            write the seeds into <folder>
    seeds.py --replay <program> <target>  run the target's replay program over them
"""

import json
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
DATA = ROOT / "tests" / "data"


def utf8(text):
    # The test data holds lone surrogates; they become the bytes a careless encoder writes, which
    # the readers take as ill-formed UTF-8.
    return text.encode("utf-8", "surrogatepass")


def url_seeds():
    for case in json.loads((DATA / "wpt" / "urltestdata.json").read_text()):
        if not isinstance(case, dict):
            continue
        if case.get("base") is None:
            yield b"0" + utf8(case["input"])
        else:
            yield b"1" + utf8(case["input"]) + b"\0" + utf8(case["base"])
    setters = ["protocol", "username", "password", "host", "hostname", "port", "pathname",
               "search", "hash"]
    for name, cases in json.loads((DATA / "wpt" / "setters_tests.json").read_text()).items():
        if name not in setters:
            continue
        mode = bytes([ord("0") + 2 + setters.index(name)])
        for case in cases:
            yield mode + utf8(case["href"]) + b"\0" + utf8(case["new_value"])


INIT_KEYS = ["protocol", "username", "password", "hostname", "port", "pathname", "search",
             "hash", "baseURL"]


def pattern_field(value):
    if value is None:
        return b""
    return utf8(value) if value != "" else b"\x01"


def url_pattern_seeds():
    for case in json.loads((DATA / "wpt" / "urlpatterntestdata.json").read_text()):
        args = case.get("pattern", [])
        options = next((a for a in args if isinstance(a, dict) and "ignoreCase" in a), {})
        flags = b"\x01" if options.get("ignoreCase") else b"\x00"
        inputs = [pattern_field(i) if isinstance(i, str) else b"" for i in case.get("inputs", [])]
        inputs = (inputs + [b"", b""])[:2]
        if not args:
            continue
        first = args[0]
        if isinstance(first, str):
            if len(args) > 1 and isinstance(args[1], str):
                yield b"1" + flags + b"\0".join([utf8(first), utf8(args[1])] + inputs)
            else:
                yield b"0" + flags + b"\0".join([utf8(first)] + inputs)
            # The same text as a regexp: many hold regexp groups.
            yield b"3" + flags + utf8(first) + b"\0" + inputs[0]
        elif isinstance(first, dict):
            fields = [pattern_field(first.get(key)) for key in INIT_KEYS]
            yield b"2" + flags + b"\0".join(fields + inputs)
            for key in INIT_KEYS[:-1]:
                if first.get(key):
                    yield b"3" + flags + utf8(first[key]) + b"\0" + inputs[0]


def log_record_seeds():
    messages = []
    for line in (DATA / "log_record_cases.jsonl").read_text().splitlines():
        if line.strip():
            messages.append(utf8(json.loads(line)["message"]))
    for i, message in enumerate(messages):
        yield message
        # Each shape of secret, around a message of the cases and a context.
        yield bytes([i % 10, i % 64]) + message + b"\0" + b'{"target":"quelmor_desktop"}'


GENERATED = {
    "url": url_seeds,
    "url_pattern": url_pattern_seeds,
    "log_record": log_record_seeds,
}


def write_seeds(target, folder):
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    count = 0
    files = HERE / "corpus" / target
    if files.is_dir():
        for path in sorted(files.iterdir()):
            (folder / f"file-{path.name}").write_bytes(path.read_bytes())
            count += 1
    for i, seed in enumerate(GENERATED.get(target, lambda: [])()):
        (folder / f"data-{i:05d}").write_bytes(seed)
        count += 1
    if count == 0:
        sys.exit(f"seeds: no seeds for {target}")
    return count


def main(argv):
    if len(argv) == 4 and argv[1] == "--replay":
        with tempfile.TemporaryDirectory(prefix=f"quelmor-seeds-{argv[3]}-") as folder:
            write_seeds(argv[3], folder)
            return subprocess.run([argv[2], folder]).returncode
    if len(argv) == 3:
        print(f"seeds: {write_seeds(argv[1], argv[2])} seeds for {argv[1]}")
        return 0
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
