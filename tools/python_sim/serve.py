"""A water tank simulator served over the tarvo simulator protocol.

The tank holds a level between 0 and its capacity; each step drains (0),
holds (1) or fills (2) one unit. An episode ends when the tank is full
(terminated) or after max_steps steps (truncated). It keeps no mappings of
its own, so clients convert its spaces.

simulator_pb2*.py are generated from proto/simulator.proto with protoc and
grpc_python_plugin.
"""

import argparse
import json
import os
import random
import signal
import sys
import time
import threading
from concurrent import futures

import grpc

import simulator_pb2 as pb
import simulator_pb2_grpc as rpc

SENSOR_SPACE = {
    "type": "dict",
    "spaces": {
        "level": {"type": "box", "shape": [1], "low": 0, "high": 1000, "dtype": "float64"},
        "count": {"type": "discrete", "n": 100000},
    },
}
ACTION_SPACE = {"type": "discrete", "n": 3}
DEFAULTS = {"capacity": 10, "start": 0, "max_steps": 100}


class Tank(rpc.SimulatorServicer):
    def __init__(self, defaults):
        self.lock = threading.Lock()
        self.defaults = dict(DEFAULTS, **defaults)
        self.settings = dict(self.defaults)
        self.level = 0
        self.count = 0
        self.running = False

    def _observation(self):
        return json.dumps({"level": [float(self.level)], "count": self.count})

    def Init(self, request, context):
        with self.lock:
            env_init = json.loads(request.env_init_json or "{}")
            if not isinstance(env_init, dict):
                context.abort(grpc.StatusCode.INVALID_ARGUMENT, "env_init must be a JSON object")
            self.settings = dict(self.defaults, **env_init)
            self.running = False
            return pb.InitReply(
                sensor_space_json=json.dumps(SENSOR_SPACE), action_space_json=json.dumps(ACTION_SPACE)
            )

    def Make(self, request, context):
        return pb.MakeReply()

    def Reset(self, request, context):
        with self.lock:
            self.level = int(self.settings["start"])
            self.count = 0
            self.running = True
            return pb.ResetReply(observation_json=self._observation(), info_json="{}")

    def Step(self, request, context):
        with self.lock:
            if not self.running:
                context.abort(grpc.StatusCode.INVALID_ARGUMENT, "step before reset: reset the sim first")
            action = json.loads(request.action_json)
            if isinstance(action, list) and len(action) == 1:
                action = action[0]
            if isinstance(action, bool) or action not in (0, 1, 2):
                context.abort(grpc.StatusCode.INVALID_ARGUMENT, "the action must be 0, 1 or 2")
            self.level = max(0, min(int(self.settings["capacity"]), self.level + int(action) - 1))
            self.count += 1
            terminated = self.level >= int(self.settings["capacity"])
            truncated = not terminated and self.count >= int(self.settings["max_steps"])
            self.running = not (terminated or truncated)
            return pb.StepReply(
                observation_json=self._observation(),
                reward=float(self.level),
                terminated=terminated,
                truncated=truncated,
                info_json=json.dumps({"steps": self.count}),
            )

    def Close(self, request, context):
        with self.lock:
            self.running = False
            return pb.CloseReply()

    def SensorSpaceInfo(self, request, context):
        return pb.SpaceInfoReply(space_json=json.dumps(SENSOR_SPACE))

    def ActionSpaceInfo(self, request, context):
        return pb.SpaceInfoReply(space_json=json.dumps(ACTION_SPACE))

    def ActionSpaceSample(self, request, context):
        count = max(1, request.count)
        return pb.SampleReply(actions_json=json.dumps([random.randrange(3) for _ in range(count)]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default=os.environ.get("TARVO_SIM_HOST", "0.0.0.0"))
    parser.add_argument("--port", type=int, default=int(os.environ.get("TARVO_SIM_PORT", "1337")))
    args = parser.parse_args()

    server = grpc.server(futures.ThreadPoolExecutor(max_workers=4))
    rpc.add_SimulatorServicer_to_server(Tank(json.loads(os.environ.get("TARVO_SIM_ENV_INIT") or "{}")), server)
    host = f"[{args.host}]" if ":" in args.host else args.host
    port = server.add_insecure_port(f"{host}:{args.port}")
    if port == 0:
        print(f"Tank sim: can't serve on {host}:{args.port}", file=sys.stderr)
        return 1
    # The handler only notes the request, and the wait looks again every tenth of a second: a handler that takes a
    # lock can deadlock when a second signal comes, and a signal that comes as the wait begins can go unseen.
    stop_requested = []
    signal.signal(signal.SIGTERM, lambda *_: stop_requested.append(True))
    signal.signal(signal.SIGINT, lambda *_: stop_requested.append(True))
    server.start()
    print(f"Tank sim serving on {host}:{port}", flush=True)
    while not stop_requested:
        time.sleep(0.1)
    server.stop(grace=1).wait()
    print("Tank sim stopped", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
