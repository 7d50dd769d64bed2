"""Steps the simulator at ADDRESS COUNT times with Python's gRPC client.

usage: python_client.py STUBS_FOLDER ADDRESS COUNT
Prints "p50_us p99_us steps_per_s" after a warm-up, like sim_steps_client.
"""

import json
import sys
import time

WARM_UP = 1000


def main():
    stubs, address, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    sys.path.insert(0, stubs)
    import grpc
    import simulator_pb2 as pb
    import simulator_pb2_grpc as rpc

    stub = rpc.SimulatorStub(grpc.insecure_channel(address))
    caller = pb.Caller(run_id="bench", sim_id="bench", env_id="bench")
    # Draining an empty tank never ends an episode.
    stub.Init(pb.InitRequest(caller=caller, env_init_json=json.dumps({"max_steps": 10**15})))
    stub.Reset(pb.ResetRequest(caller=caller, options_json="{}"))
    request = pb.StepRequest(caller=caller, action_json="0")

    for _ in range(WARM_UP):
        stub.Step(request)
    samples = []
    start = time.perf_counter()
    for _ in range(count):
        t0 = time.perf_counter()
        stub.Step(request)
        samples.append((time.perf_counter() - t0) * 1e6)
    seconds = time.perf_counter() - start
    samples.sort()
    print(f"{samples[len(samples) // 2]:.1f} {samples[len(samples) * 99 // 100]:.1f} {count / seconds:.0f}")


if __name__ == "__main__":
    main()
