#!/usr/bin/env bash
# Refreshes the committed brand font from its npm package (not needed for a build).
set -euo pipefail
version=0.4.1
expected=8671b4332bff26a2ca32c7388a2929320e0ade036e460bd76cd1a22abbd4d5b4
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "@expo-google-fonts/great-vibes@$version" >/dev/null && tar xzf ./*.tgz)
echo "$expected  $work/package/400Regular/GreatVibes_400Regular.ttf" | sha256sum --check --quiet
cp "$work/package/400Regular/GreatVibes_400Regular.ttf" "$here/assets/GreatVibes-Regular.ttf"
cp "$work/package/LICENSE_FONT" "$here/assets/GreatVibes-OFL.txt"
