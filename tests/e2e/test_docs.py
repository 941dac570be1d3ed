"""What the README tells a reader to type, checked against what the suites and tools need."""

import os
import re
import unittest

SOURCE = os.environ.get("PRJ_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))


def readme():
    with open(os.path.join(SOURCE, "README.md")) as f:
        return f.read()


def indented_commands(text):
    """The commands of the indented blocks, a line ending in a backslash joined to the next."""
    commands = []
    for block in re.findall(r"(?:\n    [^\n]*)+", text):
        joined = re.sub(r"\\\n\s+", " ", "\n".join(line[4:] for line in block.strip("\n").split("\n")))
        commands += joined.split("\n")
    return commands


class Readme(unittest.TestCase):
    def test_stand_alone_suite_commands_give_what_the_suites_need(self):
        """A suite run by itself under an emulator or Wine needs the host build's fixture tool
        (a cross build has none), and under Wine its debug messages off, else they come with
        the tools' output."""
        suites = [c for c in indented_commands(readme()) if "python3 -m unittest" in c and "PRJ_BUILD=" in c]
        runners = [c for c in suites if "PRJ_RUNNER=" in c]
        self.assertTrue(any("PRJ_RUNNER=wine" in c for c in runners), "the Windows suite by itself")
        for c in runners:
            with self.subTest(command=c):
                self.assertRegex(c, r"\bPRJ_MKPROJECT=\S*/build/mkproject\b")
                if "PRJ_RUNNER=wine" in c:
                    self.assertIn("WINEDEBUG=-all", c)
                    self.assertIn("PRJ_EXE=.exe", c)


if __name__ == "__main__":
    unittest.main()
