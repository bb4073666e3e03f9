#!/usr/bin/env bash
# What the runtime shim adds to `create` in legacy mode: on a simulated host of 8 devices, a
# bundle asking for 2 of them (VXU_VISIBLE_DEVICES=2,5, tracker enabled) is created through
# vxu-container-runtime and, as the baseline, the same bundle by runc directly. Before every
# timed create the container of the previous one is deleted (its poststop hook gives the devices
# back) and config.json is restored, so each one is a full create.
#   VXU_BIN=<build>/bin bash bench/shim_create.sh [RUNS]
# More commands split the added time: the shim handing over to `true` instead of runc (its own
# work, against `true` itself and against the shim's `state` handed over to `true`, the start-up
# that every command pays), and runc on the bundle as the shim leaves it, with and without its
# createContainer hooks (what running the injected hooks and the other edits costs runc).
# The bundle is on a tmpfs, as an engine's is under /run (VXU_BENCH_BUNDLES=disk puts it on the
# disk); the tracker's state is on the disk, in the host's /var/log. Needs root, runc,
# busybox-static and python3. Prints the medians and the ratio.
set -euo pipefail
runs=${1:-200}
export VXU_BIN=${VXU_BIN:-$(cd "$(dirname "$0")/.." && pwd)/build/bin}
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$E2E_DIR/host_lib.sh"

host_build "$E2E_TMP/host" --devices 16
# The shim's log at debug level would be part of the measurement; a host runs at info into a file.
SHIM_LOG_LEVEL=info toolkit_config
ctk vxu-tracker enable >/dev/null

host_bundle_home "$E2E_TMP/run"
bundle=$E2E_TMP/run/bundle
host_bundle "$bundle" VXU_VISIBLE_DEVICES=2,5
cp "$bundle/config.json" "$E2E_TMP/plain.json"
id=vxu-bench-create-$$
runc=$(command -v runc)

# The bundle as the shim leaves it, with and without its hooks.
shim_create "$id" "$bundle"
[[ "$(cat "$bundle/create.rc")" == 0 ]] || fail "create through the shim: $(cat "$bundle/create.err")"
assert_contains "$(cat "$bundle/create.log")" "VXUs [2 5] allocated" "the reservation"
cp "$bundle/config.json" "$E2E_TMP/injected.json"
e2e_json_edit "$bundle/config.json" "del spec['hooks']['createContainer']"
cp "$bundle/config.json" "$E2E_TMP/injected-no-hooks.json"

# The shim's own work, without runc's noise: the same create through the shim with `true` as
# the low-level runtime, against `true` itself. Nothing is created then, so the reservation is
# given back after each of these runs, outside the timing.
mkdir -p "$E2E_TMP/xdg-true/vxu-container-runtime"
sed 's/^runtimes = .*/runtimes = ["true"]/' "$XDG_CONFIG_HOME/vxu-container-runtime/config.toml" \
  >"$E2E_TMP/xdg-true/vxu-container-runtime/config.toml"

# The commands take turns within each round (the first of a round moves on by one each time), so
# a change in the machine's load between rounds weighs on all of them alike. Before each timed
# create the container of the last one is deleted, on the simulated host like everything here,
# and the command's config.json is put in place.
on_host python3 - "$runs" "$runc" "$RUNC_ROOT" "$id" "$bundle" "$SHIM" "$E2E_TMP" \
  "$CTK" <<'PY'
import os, shutil, statistics, subprocess, sys, time
runs, runc, root, cid, bundle, shim, tmp, ctk = sys.argv[1:]
runs = int(runs)
create = ["create", "--bundle", bundle, cid]
no_op = dict(os.environ, XDG_CONFIG_HOME=f"{tmp}/xdg-true")
release = [ctk, "vxu-tracker", "release", cid]
commands = [  # name, config.json, command line, environment, what to run after it
    ("runc", "plain.json", [runc, "--root", root] + create, None, None),
    ("shim", "plain.json", [shim, "--root", root] + create, None, None),
    ("runc injected", "injected.json", [runc, "--root", root] + create, None, None),
    ("runc no hooks", "injected-no-hooks.json", [runc, "--root", root] + create, None, None),
    ("true", "plain.json", ["/usr/bin/true"] + create, None, None),
    ("shim on true", "plain.json", [shim] + create, no_op, release),
    ("shim state on true", "plain.json", [shim, "state", cid], no_op, None),
]
times = {command[0]: [] for command in commands}

def quiet(argv):
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

for round_ in range(runs + 5):
    for k in range(len(commands)):
        name, config, argv, env, after = commands[(round_ + k) % len(commands)]
        quiet([runc, "--root", root, "delete", "--force", cid])
        shutil.copyfile(f"{tmp}/{config}", f"{bundle}/config.json")
        start = time.perf_counter()
        subprocess.run(argv, check=True, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        if after:
            quiet(after)
        if round_ >= 5:  # the first rounds warm the caches
            times[name].append(elapsed)
quiet([runc, "--root", root, "delete", "--force", cid])

m = {name: statistics.median(values) * 1e3 for name, values in times.items()}
print(f"{runs} rounds, medians:")
print(f"runc create:                               {m['runc']:.3f} ms")
print(f"vxu-container-runtime create:              {m['shim']:.3f} ms")
print(f"added: {m['shim'] - m['runc']:.3f} ms; ratio shim/runc: {m['shim'] / m['runc']:.3f}")
print(f"  the shim's own work (shim on true - true): {m['shim on true'] - m['true']:.3f} ms")
print(f"  of it for create alone (shim create on true - shim state on true): "
      f"{m['shim on true'] - m['shim state on true']:.3f} ms")
# The line that bench/start_path.sh collects: figure, value, goal.
print(f"figure: legacy create, the shim's own work (ms)\t"
      f"{m['shim on true'] - m['shim state on true']:.3f}\t<= 2")
print(f"  runc running the injected hooks:           {m['runc injected'] - m['runc no hooks']:.3f} ms")
print(f"  runc's other work for the edits:           {m['runc no hooks'] - m['runc']:.3f} ms")
PY
assert_eq "$(printf "%s: " $(seq 0 15 | sort) | sed "s/ $//")" "$(tracker_holders)" \
  "holders after the last delete"
