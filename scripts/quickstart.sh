#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds kestrun and lists the bundled sample hive.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --build-only
cmake --preset default >/dev/null
cmake --build --preset default --target kestrun
./build/default/kestrun /h tests/fixtures/sample.hiv '\' /s
