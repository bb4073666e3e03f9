"""Times `create` of one bundle through runc and through the runtime shim, for the create benchmarks
(legacy_create.sh, cdi_create.sh), on the simulated host they run it on.

    create_rounds.py FIGURE RUNS TMP BUNDLE ID RUNC RUNC_ROOT SHIM CTK

TMP holds the bundle's config.json as given (plain.json) and, when the benchmark wants them,
config.json as the shim leaves it with and without its createContainer hooks (injected.json,
injected-no-hooks.json). The shim's own work is timed by handing its commands on to `true`, with
the toolkit configuration of XDG_CONFIG_HOME but for its low-level runtime (written to
TMP/xdg-true). With VXU_BEFORE_BIN (an older build's bin/), the older shim is timed on `true`
beside this one.

The commands take turns within each round (the first of a round moves on by one each time), so a
change in the machine's load between rounds weighs on all of them alike. Before each timed create
config.json is put in place; after it, its container is deleted (its poststop hook gives the
devices back) or, on `true`, its reservation is released, outside the timing. The commands that
hand on to `true` take their turns in rounds of their own, after the others and five times as many:
a container's deletion goes on in the kernel after runc returns (its processes reaped, its cgroup
removed) and would weigh on a command of a millisecond or two that came next, not on runc's fifty.
Prints the medians and what they tell, the last line the one that bench/start_path.sh collects:
the shim's own work as FIGURE.
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

figure, runs, tmp, bundle, cid, runc, root, shim, ctk = sys.argv[1:]
runs = int(runs)
create = ["create", "--bundle", bundle, cid]
no_op = dict(os.environ, XDG_CONFIG_HOME=f"{tmp}/xdg-true")
config = "vxu-container-runtime/config.toml"
with open(f"{os.environ['XDG_CONFIG_HOME']}/{config}") as given:
    text = re.sub(r"(?m)^runtimes = .*$", 'runtimes = ["true"]', given.read())
os.makedirs(os.path.dirname(f"{tmp}/xdg-true/{config}"), exist_ok=True)
with open(f"{tmp}/xdg-true/{config}", "w") as no_op_config:
    no_op_config.write(text)
release = [ctk, "vxu-tracker", "release", cid]
delete = [runc, "--root", root, "delete", "--force", cid]

with_runc = [  # name, config.json, command line, environment, what to run after it
    ("runc", "plain.json", [runc, "--root", root] + create, None, delete),
    ("shim", "plain.json", [shim, "--root", root] + create, None, delete),
]
if os.path.exists(f"{tmp}/injected.json"):
    with_runc += [
        ("runc injected", "injected.json", [runc, "--root", root] + create, None, delete),
        ("runc no hooks", "injected-no-hooks.json", [runc, "--root", root] + create, None, delete),
    ]
on_true = [
    ("true", "plain.json", ["/usr/bin/true"] + create, None, None),
    ("shim on true", "plain.json", [shim] + create, no_op, release),
    ("shim state on true", "plain.json", [shim, "state", cid], no_op, None),
]
if os.environ.get("VXU_BEFORE_BIN"):
    older = f"{os.environ['VXU_BEFORE_BIN']}/vxu-container-runtime"
    on_true += [
        ("before: shim on true", "plain.json", [older] + create, no_op, release),
        ("before: shim state on true", "plain.json", [older, "state", cid], no_op, None),
    ]
times = {command[0]: [] for command in with_runc + on_true}


def quiet(argv):
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


quiet(delete)  # the container of the benchmark's set-up
for commands, rounds in ((with_runc, runs), (on_true, 5 * runs)):
    for round_ in range(rounds + 5):
        for k in range(len(commands)):
            name, config, argv, env, after = commands[(round_ + k) % len(commands)]
            shutil.copyfile(f"{tmp}/{config}", f"{bundle}/config.json")
            start = time.perf_counter()
            subprocess.run(argv, check=True, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL)
            elapsed = time.perf_counter() - start
            if after:
                quiet(after)
            if round_ >= 5:  # the first rounds warm the caches
                times[name].append(elapsed)

m = {name: statistics.median(values) * 1e3 for name, values in times.items()}
own = m["shim on true"] - m["shim state on true"]
print(f"{runs} rounds (on true: {5 * runs}), medians:")
print(f"runc create:                  {m['runc']:.3f} ms")
print(f"vxu-container-runtime create: {m['shim']:.3f} ms")
print(f"added: {m['shim'] - m['runc']:.3f} ms; ratio shim/runc: {m['shim'] / m['runc']:.3f}")
print(f"the shim on true against true itself: {m['shim on true'] - m['true']:.3f} ms")
print(f"the shim's own create work (create on true - state on true): {own:.3f} ms "
      f"({m['shim on true']:.3f} - {m['shim state on true']:.3f} ms)")
if "before: shim on true" in m:
    print(f"before: {m['before: shim on true'] - m['before: shim state on true']:.3f} ms")
if "runc injected" in m:
    print(f"runc running the injected hooks: {m['runc injected'] - m['runc no hooks']:.3f} ms")
    print(f"runc's other work for the edits: {m['runc no hooks'] - m['runc']:.3f} ms")
print(f"figure: {figure}, the shim's own work (ms)\t{own:.3f}\t<= 2")
