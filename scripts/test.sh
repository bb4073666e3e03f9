#!/usr/bin/env bash
# Installs the dependencies, builds everything (and the programs as a user's Release build) and runs
# every test (unit and end-to-end).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-format.sh
bash scripts/build.sh
# The programs as a user builds them: a plain Release configure (-O3, warnings not errors) in a
# build directory of its own.
release_dir=${BUILD_DIR:-build}-release
cmake --fresh -S . -B "$release_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$release_dir" -j "$(nproc)" \
  --target vxu-container-runtime vxu-ctk vxu-cdi-hook vxu-docker vxu-device-plugin
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j "$(nproc)" --timeout 600
