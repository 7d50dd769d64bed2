"""The simulator: a room warmed by a heater and cooled by the outside air.

Edit this file to model your own system. The server (serve.py) calls:

- Simulator(settings): settings is a dict of start-up values (env_init);
- sensor_space() and action_space(): descriptions of what is observed and
  what the agent may do;
- reset() -> observation, and step(action) -> (observation, reward,
  terminated, truncated);
- sample_action(): a random action of the action space.

Observations and actions are plain JSON values shaped by the spaces.
"""

import random

DEFAULTS = {
    "outside": 5.0,  # outside temperature, °C
    "start": 15.0,  # room temperature at reset, °C
    "target": 21.0,  # the temperature the agent should hold, °C
    "loss": 0.1,  # share of the difference to the outside lost per step
    "heater": 2.0,  # °C added per step at full power
    "max_steps": 200,
}


class Simulator:
    def __init__(self, settings=None):
        self.settings = dict(DEFAULTS, **(settings or {}))
        self.temperature = float(self.settings["start"])
        self.steps = 0

    def sensor_space(self):
        return {
            "type": "dict",
            "spaces": {
                "temperature": {"type": "box", "shape": [1], "low": -50, "high": 80, "dtype": "float64"},
                "target": {"type": "box", "shape": [1], "low": -50, "high": 80, "dtype": "float64"},
            },
        }

    def action_space(self):
        # heater power, from off (0) to full (1)
        return {"type": "box", "shape": [1], "low": 0, "high": 1, "dtype": "float64"}

    def observation(self):
        return {"temperature": [self.temperature], "target": [float(self.settings["target"])]}

    def reset(self):
        self.temperature = float(self.settings["start"])
        self.steps = 0
        return self.observation()

    def step(self, action):
        power = action[0] if isinstance(action, list) else action
        power = min(1.0, max(0.0, float(power)))
        outside = float(self.settings["outside"])
        self.temperature += float(self.settings["loss"]) * (outside - self.temperature)
        self.temperature += float(self.settings["heater"]) * power
        self.temperature = min(80.0, max(-50.0, self.temperature))
        self.steps += 1
        reward = -abs(self.temperature - float(self.settings["target"]))
        terminated = False
        truncated = self.steps >= int(self.settings["max_steps"])
        return self.observation(), reward, terminated, truncated

    def sample_action(self):
        return [random.random()]
