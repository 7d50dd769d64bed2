"""The agent: what it does in the simulator and what it rewards.

Edit this file to write your own agent. The server (serve.py) calls:

- Agent(sensor_space, action_space): the simulator's spaces, as plain
  descriptions such as {"type": "box", "shape": [1], "low": 0, "high": 1};
- act(observation) -> action: an action of the action space for what the
  simulator observed;
- reward(observation, action, next_observation, sim_reward, terminated,
  truncated) -> float: how good the step was.

Observations and actions are plain JSON values shaped by the spaces.
"""

import random


def _sample(space):
    """A random value of a space description."""
    kind = space.get("type")
    if kind == "box":
        low, high = space.get("low"), space.get("high")
        return _box(space.get("shape") or [], low, high)
    if kind == "discrete":
        return space.get("start", 0) + random.randrange(space["n"])
    if kind == "multi_discrete":
        return [random.randrange(n) for n in space["nvec"]]
    if kind == "multi_binary":
        n = space["n"]
        return _nested(n if isinstance(n, list) else [n], lambda: random.randint(0, 1))
    if kind == "dict":
        return {key: _sample(sub) for key, sub in space["spaces"].items()}
    if kind == "tuple":
        return [_sample(sub) for sub in space["spaces"]]
    raise ValueError(f"unknown space type {kind!r}")


def _bound(value, index, default):
    while isinstance(value, list):
        value = value[index.pop(0)] if index else value[0]
    if value is None or value in ("inf", "-inf"):
        return default
    return float(value)


def _box(shape, low, high):
    def draw(index):
        lo = _bound(low, list(index), -1.0)
        hi = _bound(high, list(index), 1.0)
        return random.uniform(lo, hi)

    def build(dims, index):
        if not dims:
            return draw(index)
        return [build(dims[1:], index + [i]) for i in range(dims[0])]

    return build(list(shape), [])


def _nested(shape, make):
    if not shape:
        return make()
    return [_nested(shape[1:], make) for _ in range(shape[0])]


class Agent:
    def __init__(self, sensor_space, action_space):
        self.sensor_space = sensor_space
        self.action_space = action_space

    def act(self, observation):
        # A start: random actions. Replace with what your agent should do.
        return _sample(self.action_space)

    def reward(self, observation, action, next_observation, sim_reward, terminated, truncated):
        # A start: the simulator's own reward. Shape it to teach what matters.
        return float(sim_reward)
