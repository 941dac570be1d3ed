"""What the README tells a reader to type, checked against what the suites and tools need."""

import os
import re
import shutil
import subprocess
import unittest

from common import BUILD, ScratchTest, linux_only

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


def section(text, heading):
    return text.split("\n## %s\n" % heading, 1)[1].split("\n## ", 1)[0]


class Readme(ScratchTest):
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

    def test_the_first_sections_are_for_the_user(self):
        """A reader meets the first run and what users trip over before anything of the build,
        and the internals are a document of their own that the README links."""
        headings = re.findall(r"^## (.*)$", readme(), re.M)
        self.assertEqual(headings[:2], ["First run", "What users trip over"])
        self.assertLess(headings.index("Messages and exit codes"), headings.index("Building from source"))
        self.assertIn("(docs/dos-calls.md)", readme())
        self.assertNotIn("fallocate", readme(), "the Linux build's internals are in docs/dos-calls.md")
        with open(os.path.join(SOURCE, "docs", "dos-calls.md")) as f:
            self.assertIn("`fallocate` with", f.read())

    @linux_only("the README's script is bash on Linux")
    def test_the_script_that_tells_a_failed_copy(self):
        """The README's lines that tell a failed PRJDUP run from its output, run in bash on
        runs that fail in each way and on runs that do not (a line broken before a long
        destination, and a member missing on a run with another project first, included)."""
        script = next(block for block in re.findall(r"\n((?:      [^\n]*\n)+)", section(readme(), "What users trip over"))
                      if "copy.log" in block)
        script = "\n".join(line[6:] for line in script.splitlines())
        deep = "backup/aaaaaaaa/bbbbbbbb/cccccccc/dddddddd"
        cases = [
            ("a whole copy", lambda: None, False),
            ("a line broken before a long destination", lambda: os.makedirs(self.path(deep)), False),
            ("a member missing", lambda: os.remove(self.path("proj/invoice.frm")), True),
            ("a failed copy", lambda: (self.write("backup/INVOICE.FRM", "kept"),
                                       os.chmod(self.path("backup/INVOICE.FRM"), 0o444)), True),
            ("no project", lambda: os.remove(self.path("proj/sales.mak")), True),
            ("no project file", lambda: self.write("proj/sales.mak", "all:\n\tcc x.c\n"), True),
            ("a damaged project file", lambda: self.raw_project("proj/sales.mak", "BEBA0200", "12"), True),
        ]
        for what, prepare, failed in cases:
            with self.subTest(case=what):
                for name in ("proj", "backup"):
                    shutil.rmtree(self.path(name), ignore_errors=True)
                self.project("proj/sales.mak", "INVOICE.FRM")
                self.write("proj/invoice.frm", "invoice")
                os.makedirs(self.path("backup"))
                prepare()
                target = deep if "long destination" in what else "backup"
                env = dict(os.environ, PATH=os.path.abspath(BUILD) + os.pathsep + os.environ["PATH"])
                done = subprocess.run(["bash", "-c", script.replace(" backup |", " %s |" % target)],
                                      cwd=self.dir, env=env, capture_output=True, text=True)
                with open(self.path("copy.log")) as f:
                    log = f.read()
                self.assertEqual(done.stderr, "the copy failed\n" if failed else "", log)


if __name__ == "__main__":
    unittest.main()
