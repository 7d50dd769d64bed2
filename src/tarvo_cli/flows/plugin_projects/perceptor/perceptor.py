"""The perceptor: turns what a simulator observes into what agents see.

Edit this file to write your own perceptor. The platform calls:

- Perceptor(): one per episode;
- perceive(value) -> value: the perception of one incoming value.

This one gives the derivative of the incoming value: its change since the
previous step (0 at the first).
"""


class Perceptor:
    def __init__(self):
        self.previous = None

    def perceive(self, value):
        value = float(value)
        change = 0.0 if self.previous is None else value - self.previous
        self.previous = value
        return change
