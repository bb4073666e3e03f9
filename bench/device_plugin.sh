#!/usr/bin/env bash
# The device plugin on a simulated host of 16 devices: the latency of Allocate (two IDs) against
# GetDevicePluginOptions, a call that the same server answers with a constant, in the same run;
# the time from a device node's disappearance (and return) to the ListAndWatch update that lists
# it; and the plugin's memory (resident set now and at its peak) after all of it.
#   VXU_BUILD_DIR=<build> bash bench/device_plugin.sh [ROUNDS] [UPDATES]
# Needs root. Goals: Allocate within 2x the no-op call; under 20 MB resident.
set -euo pipefail
rounds=${1:-2000}
updates=${2:-20}
export VXU_BUILD_DIR=${VXU_BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build}
export VXU_BIN=${VXU_BIN:-$VXU_BUILD_DIR/bin}
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$E2E_DIR/host_lib.sh"
source "$E2E_DIR/device_plugin_lib.sh"
client=$VXU_BUILD_DIR/test-bin/device_plugin_client
e2e_require "device_plugin_client (build target)" test -x "$client"

host_build "$E2E_TMP/host" --devices 16 --numa-nodes 2
kubelet_start
plugin_start
kubelet_event list 1 >/dev/null
render=$(echo "$SIMHOST_RENDER_NODES" | cut -d' ' -f4)
"$client" "$PLUGIN_SOCKET" "$rounds" "$HOST$render" "$updates"
grep -E '^(VmRSS|VmHWM|RssAnon|RssFile)' "/proc/$PLUGIN_PID/status" | sed 's/^/plugin /'
