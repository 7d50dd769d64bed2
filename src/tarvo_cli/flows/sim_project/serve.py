"""Serves the simulator of sim.py over the tarvo simulator protocol (gRPC).

simulator_pb2.py and simulator_pb2_grpc.py are the protocol's stubs, shipped
with the project; there is nothing to generate. Run it with tarvo:

    tarvo sim run .
"""

import argparse
import json
import os
import signal
import sys
import time
import threading
from concurrent import futures

import grpc

import simulator_pb2 as pb
import simulator_pb2_grpc as rpc
from sim import Simulator


def _settings(text):
    value = json.loads(text or "{}")
    if not isinstance(value, dict):
        raise ValueError("env_init must be a JSON object")
    return value


class Servicer(rpc.SimulatorServicer):
    """Hands each call to one Simulator, one call at a time."""

    def __init__(self, defaults):
        self.lock = threading.Lock()
        self.defaults = defaults
        self.sim = Simulator(defaults)
        self.running = False

    def _fail(self, context, error):
        context.abort(grpc.StatusCode.INVALID_ARGUMENT, str(error))

    def Init(self, request, context):
        with self.lock:
            try:
                self.sim = Simulator(dict(self.defaults, **_settings(request.env_init_json)))
            except (ValueError, TypeError) as error:
                self._fail(context, error)
            self.running = False
            return pb.InitReply(
                sensor_space_json=json.dumps(self.sim.sensor_space()),
                action_space_json=json.dumps(self.sim.action_space()),
            )

    def Make(self, request, context):
        return pb.MakeReply()

    def Reset(self, request, context):
        with self.lock:
            observation = self.sim.reset()
            self.running = True
            return pb.ResetReply(observation_json=json.dumps(observation), info_json="{}")

    def Step(self, request, context):
        with self.lock:
            if not self.running:
                self._fail(context, "step before reset: reset the sim first")
            try:
                observation, reward, terminated, truncated = self.sim.step(json.loads(request.action_json))
            except (ValueError, TypeError) as error:
                self._fail(context, error)
            self.running = not (terminated or truncated)
            return pb.StepReply(
                observation_json=json.dumps(observation),
                reward=float(reward),
                terminated=bool(terminated),
                truncated=bool(truncated),
                info_json="{}",
            )

    def Close(self, request, context):
        with self.lock:
            self.running = False
            return pb.CloseReply()

    def SensorSpaceInfo(self, request, context):
        return pb.SpaceInfoReply(space_json=json.dumps(self.sim.sensor_space()))

    def ActionSpaceInfo(self, request, context):
        return pb.SpaceInfoReply(space_json=json.dumps(self.sim.action_space()))

    def ActionSpaceSample(self, request, context):
        with self.lock:
            actions = [self.sim.sample_action() for _ in range(max(1, request.count))]
            return pb.SampleReply(actions_json=json.dumps(actions))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default=os.environ.get("TARVO_SIM_HOST", "0.0.0.0"))
    parser.add_argument("--port", type=int, default=int(os.environ.get("TARVO_SIM_PORT", "1337")))
    args = parser.parse_args()

    try:
        defaults = _settings(os.environ.get("TARVO_SIM_ENV_INIT"))
    except ValueError as error:
        print(f"Can't read the sim's settings: {error}", file=sys.stderr)
        return 1
    server = grpc.server(futures.ThreadPoolExecutor(max_workers=4))
    rpc.add_SimulatorServicer_to_server(Servicer(defaults), server)
    host = f"[{args.host}]" if ":" in args.host else args.host
    try:
        port = server.add_insecure_port(f"{host}:{args.port}")
    except RuntimeError:
        port = 0
    if port == 0:
        print(f"Can't serve on {host}:{args.port}", file=sys.stderr)
        return 1
    # The handler only notes the request, and the wait looks again every tenth of a second: a handler that takes a
    # lock can deadlock when a second signal comes, and a signal that comes as the wait begins can go unseen.
    stop_requested = []
    signal.signal(signal.SIGTERM, lambda *_: stop_requested.append(True))
    signal.signal(signal.SIGINT, lambda *_: stop_requested.append(True))
    server.start()
    print(f"Serving on {host}:{port}", flush=True)
    while not stop_requested:
        time.sleep(0.1)
    server.stop(grace=1).wait()
    print("Stopped", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
