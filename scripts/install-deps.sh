#!/usr/bin/env bash
# Installs everything the project needs to build, test and benchmark on a Debian 12 machine.
# Run as root. Safe to run again.
set -euo pipefail

packages=(
  # toolchain; lld lays out the start paths of the programs on the container start path
  build-essential cmake ninja-build pkg-config git ca-certificates lld
  # the format check (scripts/check-format.sh)
  clang-format
  # the fuzz build (scripts/fuzz.sh): clang with libFuzzer and the sanitizers
  clang-16 libclang-rt-16-dev
  # libraries
  libfmt-dev libspdlog-dev libcli11-dev nlohmann-json3-dev libyaml-dev libtomlplusplus-dev
  libre2-dev libgtest-dev libgmock-dev libbenchmark-dev
  # the device plugin's gRPC and protobuf, and the fake kubelet of its end-to-end tests
  libgrpc++-dev protobuf-compiler-grpc libprotobuf-dev protobuf-compiler python3-grpcio
  python3-protobuf
  # the simulated host, end-to-end tests and benchmarks
  runc crun busybox-static hyperfine util-linux iproute2 podman containerd uidmap
  python3 procps
  # the profiles of the start paths (scripts/start-order.sh)
  valgrind
  # the engines' end-to-end tests start daemons of their own, never the packages' services
  docker.io
  # Debian packages of the toolkit (scripts/package.sh) and their test
  debhelper dpkg-dev fakeroot lintian groff-base man-db systemd
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # No package may start its service (docker.io would start the machine's own dockerd): a
  # policy-rc.d of ours forbids it for this install, unless the machine already has one.
  policy=/usr/sbin/policy-rc.d
  if [[ ! -e $policy ]]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy"
    chmod 0755 "$policy"
    trap 'rm -f "$policy"' EXIT
  fi
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
