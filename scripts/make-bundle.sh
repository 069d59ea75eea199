#!/usr/bin/env bash
# Packs a program into the release archive OUTDIR/NAME-VERSION-TARGET.tar.gz: one directory NAME/
# with bin/NAME, share/ (icons and a .desktop file) and
# bundle.json. The archive is reproducible: sorted names, root-owned entries, one fixed time.
#   scripts/make-bundle.sh PROGRAM NAME VERSION TARGET OUTDIR
# NAME and TARGET are the build's (QUELMOR_BUNDLE_NAME, QUELMOR_RELEASE_TARGET): `make bundle`.
set -euo pipefail
if (($# != 5)); then
  echo "usage: $0 PROGRAM NAME VERSION TARGET OUTDIR" >&2
  exit 2
fi
program=$1 name=$2 version=$3 target=$4 outdir=$5
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
archive="$outdir/$name-$version-$target.tar.gz"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
bundle="$stage/$name"
mkdir -p "$bundle/bin" "$bundle/share/applications"
# Debug information stays in the build tree; the bundle carries the program alone.
strip --strip-debug -o "$bundle/bin/$name" "$program"
chmod 0755 "$bundle/bin/$name"
for size in 32x32 128x128; do
  mkdir -p "$bundle/share/icons/hicolor/$size/apps"
  install -m 0644 "$root/icons/$size.png" "$bundle/share/icons/hicolor/$size/apps/$name.png"
done
mkdir -p "$bundle/share/icons/hicolor/256x256/apps"
install -m 0644 "$root/icons/128x128@2x.png" "$bundle/share/icons/hicolor/256x256/apps/$name.png"
cat >"$bundle/share/applications/$name.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=quelmor
Comment=quelmor desktop application
Exec=$name
Icon=$name
Categories=Network;
StartupNotify=true
DESKTOP
printf '{"name":"%s","target":"%s","version":"%s"}\n' "$name" "$target" "$version" \
  >"$bundle/bundle.json"
find "$bundle" -type d -exec chmod 0755 {} +

mkdir -p "$outdir"
# One fixed time for every entry: the last commit's when there is one.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)}
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" --format=posix \
  --pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime \
  -C "$stage" -cf - "$name" | gzip -n -9 >"$archive.partial"
mv "$archive.partial" "$archive"
echo "$archive"
