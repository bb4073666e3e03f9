#!/usr/bin/env bash
# What reading config.toml costs the runtime shim on every command: the instructions of its
# LoadConfig (callgrind, inclusive) and of the whole shim up to its execve of the low-level
# runtime, on the file `vxu-ctk config default` writes and on the small file of the other
# benchmarks (toolkit_config_file).
#   VXU_BIN=<build>/bin [VXU_BEFORE_BIN=<older build>/bin] bash bench/config_load.sh
# With VXU_BEFORE_BIN the older shim is measured in the same run, with the ratios now/before.
# Needs valgrind and runc (the shim forwards a `state` of a container that does not exist).
set -euo pipefail
export VXU_BIN=${VXU_BIN:-$(cd "$(dirname "$0")/.." && pwd)/build/bin}
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$E2E_DIR/host_lib.sh"
e2e_require valgrind command -v valgrind

files=(default small)
mkdir -p "$E2E_TMP/default/vxu-container-runtime"
"$CTK" config default >"$E2E_TMP/default/vxu-container-runtime/config.toml"
SHIM_LOG_LEVEL=info toolkit_config_file "$E2E_TMP/small/vxu-container-runtime/config.toml"

# Instructions of the shim $1 up to its execve with the configuration under $2, all of them or only
# those inside the functions matching $3. The profile is written when execve is called, since the
# process that callgrind watches is then replaced.
instructions() {
  local program=$1 config=$2 toggle=${3:-} profile=$E2E_TMP/callgrind
  rm -f "$profile" "$profile".*
  XDG_CONFIG_HOME=$config valgrind --tool=callgrind --callgrind-out-file="$profile" \
    --dump-before=execve ${toggle:+--toggle-collect="$toggle"} \
    "$program" state vxu-bench-no-such-container >/dev/null 2>&1 || true
  sed -n 's/^summary: \([0-9]*\)$/\1/p' "$profile.1"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

declare -A figures
builds=(now)
if [[ -n ${VXU_BEFORE_BIN:-} ]]; then builds+=(before); fi
for build in "${builds[@]}"; do
  program=$SHIM
  if [[ $build == before ]]; then program=$VXU_BEFORE_BIN/vxu-container-runtime; fi
  for file in "${files[@]}"; do
    figures[$build/$file/load]=$(instructions "$program" "$E2E_TMP/$file" 'vxu::config::LoadConfig*')
    figures[$build/$file/shim]=$(instructions "$program" "$E2E_TMP/$file")
  done
done

for file in "${files[@]}"; do
  size=$(wc -c <"$E2E_TMP/$file/vxu-container-runtime/config.toml")
  line="$file file ($size bytes): LoadConfig ${figures[now/$file/load]}, shim"
  line+=" ${figures[now/$file/shim]} instructions"
  if [[ -n ${VXU_BEFORE_BIN:-} ]]; then
    line+="; before: LoadConfig ${figures[before/$file/load]}, shim ${figures[before/$file/shim]};"
    line+=" now/before $(ratio "${figures[now/$file/load]}" "${figures[before/$file/load]}") and"
    line+=" $(ratio "${figures[now/$file/shim]}" "${figures[before/$file/shim]}")"
  fi
  echo "$line"
done
