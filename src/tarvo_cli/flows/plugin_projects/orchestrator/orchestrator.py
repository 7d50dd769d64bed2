"""The orchestrator: which of its agents acts at each step.

Edit this file to write your own orchestrator. The platform calls:

- Orchestrator(agents): the names of the agents it orchestrates, in order;
- select(observation) -> name: the agent that acts on this observation;
- reset(): a new episode begins.

Observations are plain JSON values shaped by the simulator's sensor space.
"""


class Orchestrator:
    def __init__(self, agents):
        if not agents:
            raise ValueError("an orchestrator needs at least one agent")
        self.agents = list(agents)
        self.turn = 0

    def reset(self):
        self.turn = 0

    def select(self, observation):
        # A start: the agents take turns. Replace with what should decide.
        agent = self.agents[self.turn % len(self.agents)]
        self.turn += 1
        return agent
