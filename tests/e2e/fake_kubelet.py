#!/usr/bin/python3
"""A fake kubelet for the device plugin's end-to-end tests.

    fake_kubelet.py serve DIR EVENTS       serve Registration on DIR/kubelet.sock; for every
                                           registration open the plugin's ListAndWatch and write
                                           each event as one JSON line to EVENTS
    fake_kubelet.py allocate DIR ENDPOINT IDS [IDS...]
                                           one Allocate call, a container per IDS (comma-separated);
                                           prints the answer (or the error) as JSON
    fake_kubelet.py prefer DIR ENDPOINT AVAILABLE MUST SIZE
                                           one GetPreferredAllocation call; prints the IDs as JSON
    fake_kubelet.py options DIR ENDPOINT   GetDevicePluginOptions; prints them as JSON
    fake_kubelet.py flood DIR ENDPOINT CONTAINERS IDS
                                           one Allocate of CONTAINERS containers, each with IDS
                                           distinct IDs of 63 characters; prints the error as JSON

With FAKE_KUBELET_REFUSE set, `serve` refuses every registration with that text, as a kubelet
does when another plugin holds the resource.

The generated modules api_pb2 and api_pb2_grpc are found through PYTHONPATH.
"""

import json
import os
import sys
import threading
import time
from concurrent import futures

import grpc

import api_pb2
import api_pb2_grpc

CALL_TIMEOUT = 10


def plugin_channel(directory, endpoint):
    return grpc.insecure_channel(f"unix://{os.path.join(directory, endpoint)}")


class Events:
    def __init__(self, path):
        self._file = open(path, "a", buffering=1)
        self._lock = threading.Lock()

    def write(self, **event):
        event["time"] = time.time()
        with self._lock:
            self._file.write(json.dumps(event, sort_keys=True) + "\n")


def device_list(response):
    return [{"id": device.ID, "health": device.health,
             "numa": [node.ID for node in device.topology.nodes]}
            for device in response.devices]


def watch(directory, endpoint, events):
    """What the kubelet does after a registration: options, then the stream for good."""
    try:
        channel = plugin_channel(directory, endpoint)
        stub = api_pb2_grpc.DevicePluginStub(channel)
        options = stub.GetDevicePluginOptions(api_pb2.Empty(), timeout=CALL_TIMEOUT)
        events.write(event="options", pre_start_required=options.pre_start_required,
                     preferred=options.get_preferred_allocation_available)
        for response in stub.ListAndWatch(api_pb2.Empty()):
            events.write(event="list", devices=device_list(response))
        events.write(event="stream-ended")
    except grpc.RpcError as error:
        events.write(event="stream-error", code=str(error.code()), details=error.details())


class Registration(api_pb2_grpc.RegistrationServicer):
    def __init__(self, directory, events):
        self._directory = directory
        self._events = events

    def Register(self, request, context):
        self._events.write(event="register", version=request.version, endpoint=request.endpoint,
                           resource_name=request.resource_name,
                           preferred=request.options.get_preferred_allocation_available)
        refusal = os.environ.get("FAKE_KUBELET_REFUSE")
        if refusal:
            context.abort(grpc.StatusCode.ALREADY_EXISTS, refusal)
        if request.version != "v1beta1":
            context.abort(grpc.StatusCode.INVALID_ARGUMENT, f"unsupported version {request.version}")
        threading.Thread(target=watch, args=(self._directory, request.endpoint, self._events),
                         daemon=True).start()
        return api_pb2.Empty()


def serve(directory, events_path):
    events = Events(events_path)
    server = grpc.server(futures.ThreadPoolExecutor(max_workers=4))
    api_pb2_grpc.add_RegistrationServicer_to_server(Registration(directory, events), server)
    socket = os.path.join(directory, "kubelet.sock")
    server.add_insecure_port(f"unix://{socket}")
    server.start()
    events.write(event="kubelet-started")
    server.wait_for_termination()


def print_error(error):
    print(json.dumps({"error": error.details(), "code": str(error.code())}))
    return 1


def allocate(directory, endpoint, containers):
    stub = api_pb2_grpc.DevicePluginStub(plugin_channel(directory, endpoint))
    request = api_pb2.AllocateRequest()
    for ids in containers:
        request.container_requests.add().devices_ids.extend([i for i in ids.split(",") if i])
    try:
        response = stub.Allocate(request, timeout=CALL_TIMEOUT)
    except grpc.RpcError as error:
        return print_error(error)
    print(json.dumps([{"envs": dict(c.envs), "annotations": dict(c.annotations),
                       "cdi_devices": [d.name for d in c.cdi_devices],
                       "mounts": len(c.mounts), "devices": len(c.devices)}
                      for c in response.container_responses]))
    return 0


def prefer(directory, endpoint, available, must, size):
    stub = api_pb2_grpc.DevicePluginStub(plugin_channel(directory, endpoint))
    request = api_pb2.PreferredAllocationRequest()
    container = request.container_requests.add()
    container.available_deviceIDs.extend([i for i in available.split(",") if i])
    container.must_include_deviceIDs.extend([i for i in must.split(",") if i])
    container.allocation_size = int(size)
    try:
        response = stub.GetPreferredAllocation(request, timeout=CALL_TIMEOUT)
    except grpc.RpcError as error:
        return print_error(error)
    print(json.dumps([list(c.deviceIDs) for c in response.container_responses]))
    return 0


def flood(directory, endpoint, containers, ids):
    stub = api_pb2_grpc.DevicePluginStub(plugin_channel(directory, endpoint))
    request = api_pb2.AllocateRequest()
    for c in range(int(containers)):
        request.container_requests.add().devices_ids.extend(
            [f"{c:08d}-{i:08d}".ljust(63, "x") for i in range(int(ids))])
    try:
        stub.Allocate(request, timeout=CALL_TIMEOUT)
    except grpc.RpcError as error:
        return print_error(error)
    print(json.dumps({"error": None}))
    return 0


def options(directory, endpoint):
    stub = api_pb2_grpc.DevicePluginStub(plugin_channel(directory, endpoint))
    reply = stub.GetDevicePluginOptions(api_pb2.Empty(), timeout=CALL_TIMEOUT)
    print(json.dumps({"pre_start_required": reply.pre_start_required,
                      "preferred": reply.get_preferred_allocation_available}))
    return 0


def main(argv):
    if len(argv) >= 4 and argv[1] == "serve":
        return serve(argv[2], argv[3])
    if len(argv) >= 5 and argv[1] == "allocate":
        return allocate(argv[2], argv[3], argv[4:])
    if len(argv) == 7 and argv[1] == "prefer":
        return prefer(*argv[2:])
    if len(argv) == 6 and argv[1] == "flood":
        return flood(*argv[2:])
    if len(argv) == 4 and argv[1] == "options":
        return options(argv[2], argv[3])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
