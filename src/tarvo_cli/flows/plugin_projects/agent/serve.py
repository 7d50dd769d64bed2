"""Serves the agent of agent.py over the tarvo agent protocol (gRPC).

plugin_pb2.py and plugin_pb2_grpc.py are the protocol's stubs, shipped with
the project; there is nothing to generate. tarvo starts it for
`tarvo agent validate --runtime`.
"""

import argparse
import json
import os
import signal
import sys
import time
import threading
import traceback
from concurrent import futures

import grpc

import plugin_pb2 as pb
import plugin_pb2_grpc as rpc
from agent import Agent


class Servicer(rpc.AgentServicer):
    """Hands each call to one Agent, one call at a time."""

    def __init__(self):
        self.lock = threading.Lock()
        self.agent = None

    def _run(self, context, call):
        """The agent's own code: a failure is printed with its traceback and sent back by name."""
        try:
            return call()
        except Exception as error:
            traceback.print_exc()
            context.abort(grpc.StatusCode.INTERNAL, f"{type(error).__name__}: {error}")

    def _ready(self, context):
        if self.agent is None:
            context.abort(grpc.StatusCode.FAILED_PRECONDITION, "act before init: init the agent first")
        return self.agent

    def Init(self, request, context):
        with self.lock:
            sensor_space = json.loads(request.sensor_space_json)
            action_space = json.loads(request.action_space_json)
            self.agent = self._run(context, lambda: Agent(sensor_space, action_space))
            return pb.AgentInitReply()

    def Act(self, request, context):
        with self.lock:
            agent = self._ready(context)
            observation = json.loads(request.observation_json)
            action = self._run(context, lambda: agent.act(observation))
            return pb.ActReply(action_json=json.dumps(action))

    def Reward(self, request, context):
        with self.lock:
            agent = self._ready(context)
            arguments = (
                json.loads(request.observation_json),
                json.loads(request.action_json),
                json.loads(request.next_observation_json),
                request.sim_reward,
                request.terminated,
                request.truncated,
            )
            reward = self._run(context, lambda: float(agent.reward(*arguments)))
            return pb.RewardReply(reward=reward)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default=os.environ.get("TARVO_SIM_HOST", "127.0.0.1"))
    parser.add_argument("--port", type=int, default=int(os.environ.get("TARVO_SIM_PORT", "1338")))
    args = parser.parse_args()

    server = grpc.server(futures.ThreadPoolExecutor(max_workers=2))
    rpc.add_AgentServicer_to_server(Servicer(), server)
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
    return 0


if __name__ == "__main__":
    sys.exit(main())
