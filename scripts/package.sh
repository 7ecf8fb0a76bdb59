#!/usr/bin/env bash
# Builds every package into build/packages: the Debian package from the default preset and the
# zips of the statically linked exe from the win64 and win32 presets. Each preset's own build
# folder is used, so after the test suites nothing is compiled again.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
rm -rf build/packages
for preset in default win64 win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
for preset in deb win64 win32; do
  cpack --preset "$preset" >/dev/null
done
rm -rf build/packages/_CPack_Packages
ls -l build/packages
