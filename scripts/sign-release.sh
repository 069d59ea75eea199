#!/usr/bin/env bash
# Signs a release archive with minisign and writes what the release host serves:
#   ARCHIVE.minisig  the signature, its trusted comment naming version, target and file
#   updater.json     the release description, next to the archive
#   scripts/sign-release.sh SECRET_KEY BASE_URL [ARCHIVE]
# BASE_URL is where the archive will be downloaded from (the archive's name is appended). Without
# ARCHIVE, the one archive under build/dist is taken. NOTES, if set, becomes the description's
# "notes". The secret key never belongs in the repository.
set -euo pipefail
if (($# < 2 || $# > 3)); then
  echo "usage: $0 SECRET_KEY BASE_URL [ARCHIVE]" >&2
  exit 2
fi
secret_key=$1 base_url=${2%/}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if (($# == 3)); then
  archive=$3
else
  shopt -s nullglob
  found=("$root"/build/dist/quelmor-desktop-*.tar.gz)
  if ((${#found[@]} != 1)); then
    echo "sign-release: expected one archive under build/dist, found ${#found[@]}" >&2
    exit 1
  fi
  archive=${found[0]}
fi
case "$base_url" in
  http://* | https://*) ;;
  *) echo "sign-release: BASE_URL must be an http(s) URL" >&2; exit 2 ;;
esac

# The version and target come from the bundle itself, so the signature states what is inside.
manifest=$(tar -xzOf "$archive" quelmor-desktop/bundle.json)
read -r version target < <(python3 -c '
import json, sys
bundle = json.loads(sys.argv[1])
print(bundle["version"], bundle["target"])' "$manifest")
file=$(basename "$archive")

minisign -S -s "$secret_key" -m "$archive" -x "$archive.minisig" \
  -t "version:$version"$'\t'"target:$target"$'\t'"file:$file" >/dev/null

python3 - "$archive.minisig" "$version" "$target" "$base_url/$file" \
  "$(dirname "$archive")/updater.json" <<'PY'
import datetime, json, os, sys
minisig, version, target, url, out = sys.argv[1:]
description = {
    "version": version,
    "released": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "downloads": [{"target": target, "url": url, "minisig": open(minisig).read()}],
}
if os.environ.get("NOTES"):
    description["notes"] = os.environ["NOTES"]
with open(out + ".partial", "w") as f:
    json.dump(description, f, indent=2)
    f.write("\n")
os.replace(out + ".partial", out)
PY
echo "$archive.minisig"
echo "$(dirname "$archive")/updater.json"
