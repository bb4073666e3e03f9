#!/usr/bin/env bash
# Installs everything the project needs to build, test and benchmark on a Debian 12 machine.
# Run as root. Safe to run again.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ca-certificates
  # the fuzz build (scripts/fuzz.sh): clang with libFuzzer and the sanitizers
  clang-16 libclang-rt-16-dev
  # libraries
  libfmt-dev libspdlog-dev libcli11-dev nlohmann-json3-dev libyaml-cpp-dev libtomlplusplus-dev
  libre2-dev libgtest-dev libgmock-dev libbenchmark-dev
  # the simulated host, end-to-end tests and benchmarks
  runc crun busybox-static hyperfine util-linux iproute2 podman containerd uidmap
  python3 procps
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
