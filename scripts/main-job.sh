#!/usr/bin/env bash
# The first command on a fresh machine (as root): installs what the project needs, builds it, and
# shows the toolkit at work on a simulated host of two VXU devices. A container started through
# vxu-container-runtime with VXU_VISIBLE_DEVICES=0 is shown from inside (its device nodes, the
# tarvex mount, its groups, the by-path links) together with the device tracker's view; then the
# host's CDI specification is generated and a second container asks for qo.com/kpx=1 in CDI mode.
#
# Nothing of the machine is changed: the simulated host, the toolkit's configuration, runc's state
# and the container live in one temporary directory that is removed at the end, and every command
# that reads host paths runs in the simulated host's private mount namespace.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh
export VXU_BIN=$PWD/${BUILD_DIR:-build}/bin

# A temporary directory removed at exit, the simulated host and the container steps.
source tests/e2e/lib.sh
source tests/e2e/host_lib.sh

heading() { printf '\n=== %s\n' "$*"; }
in_demo_container() {
  local title=$1
  shift
  printf -- '--- %s\n' "$title"
  in_container "$DEMO_ID" "$@"
}

host_build "$E2E_TMP/host" --devices 2
heading "Simulated host: ${SIMHOST_PCI_COUNT} VXU devices at ${SIMHOST_BUS_IDS}"
on_host ls -l /dev/kfd /dev/dri /dev/dri/by-path

# --- Legacy mode: the shim injects the devices named by VXU_VISIBLE_DEVICES ----------------------
legacy_injection() {
  heading "Legacy mode: a container with VXU_VISIBLE_DEVICES=0"
  toolkit_config legacy
  ctk vxu-tracker enable
  DEMO_ID=vxu-main-job-legacy-$$
  host_bundle "$E2E_TMP/legacy-bundle" VXU_VISIBLE_DEVICES=0
  shim_start "$DEMO_ID" "$E2E_TMP/legacy-bundle"
  printf -- '--- the reservation, from the shim'"'"'s log\n'
  grep -E 'ReserveVXUs|VXUs \[' "$E2E_TMP/legacy-bundle/create.log"

  in_demo_container "ls -l /dev/dri /dev/kfd" ls -l /dev/dri /dev/kfd
  in_demo_container "tarvex mounts" grep tarvex /proc/mounts
  in_demo_container "/opt/tarvex" readlink /opt/tarvex
  in_demo_container "id" id
  in_demo_container "ls -l /dev/dri/by-path" ls -l /dev/dri/by-path

  heading "Device tracker while the container runs"
  ctk vxu-tracker status
  shim_delete "$DEMO_ID"
  heading "Device tracker after the container was deleted (its poststop hook released it)"
  ctk vxu-tracker status
}
legacy_injection

# --- CDI mode: the host's CDI specification, and a container that asks for a CDI device -------------
cdi_injection() {
  heading "CDI specification of the host: vxu-ctk cdi generate --output /etc/cdi/qo.yaml"
  ctk cdi generate --vxu-ctk-path "$CTK" --output /etc/cdi/qo.yaml
  cat "$HOST/etc/cdi/qo.yaml"
  heading "vxu-ctk cdi list"
  ctk cdi list

  heading "CDI mode: a container with VXU_VISIBLE_DEVICES=qo.com/kpx=1 (mode auto picks cdi)"
  toolkit_config auto
  DEMO_ID=vxu-main-job-cdi-$$
  host_bundle "$E2E_TMP/cdi-bundle" VXU_VISIBLE_DEVICES=qo.com/kpx=1
  shim_start "$DEMO_ID" "$E2E_TMP/cdi-bundle"
  printf -- '--- the mode, from the shim'"'"'s log\n'
  grep -E "Auto-detected mode" "$E2E_TMP/shim.log" | tail -n 1

  in_demo_container "ls -l /dev/dri /dev/kfd" ls -l /dev/dri /dev/kfd
  in_demo_container "ls -l /dev/dri/by-path" ls -l /dev/dri/by-path
  in_demo_container "VXU_VISIBLE_DEVICES" sh -c 'echo "$VXU_VISIBLE_DEVICES"'
  shim_delete "$DEMO_ID"
}
cdi_injection

heading "Done; the temporary directory $E2E_TMP is removed"
