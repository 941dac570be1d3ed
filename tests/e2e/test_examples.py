"""The bundled example project: made by the fixture tool, and copied as the README shows."""

import os
import re
import shlex
import shutil
import subprocess
import unittest

from common import BUILD, MKPROJECT, PRJDUP, PRJZAP, RUNNER, ScratchTest, lines, linux_only

SOURCE = os.environ.get("PRJ_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLE = os.path.join(SOURCE, "examples", "proj")


class Example(ScratchTest):
    def test_project_file_is_the_fixture_tools_own(self):
        with open(os.path.join(EXAMPLE, "members.txt")) as f:
            members = f.read().split()
        subprocess.run([MKPROJECT, self.path("fresh.mak"), *members], check=True)
        with open(os.path.join(EXAMPLE, "sales.mak"), "rb") as f:
            self.assertEqual(f.read(), self.read("fresh.mak"))

    def test_the_fixture_tools_usage_writes_no_file(self):
        """--help shows the usage on standard output; a usage error says what is wrong and
        shows the synopsis on standard error. Neither writes a file (not one named --help)."""
        cases = [
            (["--help"], 0, "stdout"),
            (["-h"], 0, "stdout"),
            ([], 2, "stderr"),
            (["--bogus", "p.mak"], 2, "stderr"),
            (["--lead"], 2, "stderr"),
            (["--lead", "3x", "p.mak", "A.FRM"], 2, "stderr"),
            (["--lead", "-1", "p.mak", "A.FRM"], 2, "stderr"),
            (["--lead", "2"], 2, "stderr"),
            (["--raw"], 2, "stderr"),
            (["--raw", "p.mak", "XYZ"], 2, "stderr"),
            (["p.mak", "A" * 256], 2, "stderr"),
        ]
        for args, rc, where in cases:
            with self.subTest(args=args):
                done = subprocess.run([MKPROJECT, *args], cwd=self.dir, capture_output=True, text=True)
                self.assertEqual(done.returncode, rc)
                shown = getattr(done, where)
                self.assertTrue(shown.startswith("mkproject: " if rc else "usage: mkproject ") or
                                shown.startswith("usage: mkproject [--lead N] OUT NAME..."), shown)
                self.assertIn("mkproject --help", shown)
                if rc == 0:
                    self.assertEqual(done.stderr, "")
                    self.assertIn("LIB\\TOOLS.BAS", shown, "how a member in a directory is named")
                else:
                    self.assertEqual(done.stdout, "")
                self.assertEqual(os.listdir(self.dir), [], "no file written")
        # A dash-led name is a name after --.
        subprocess.run([MKPROJECT, "--", "-p.mak", "A.FRM"], cwd=self.dir, check=True)
        self.assertEqual(self.read("-p.mak"), b"\xbe\xba\x02\x00\x12\x05\x00A.FRM")

    def test_readme_run(self):
        shutil.copytree(EXAMPLE, self.path("proj"))
        os.makedirs(self.path("backup"))
        out, rc = self.run_tool(PRJDUP, "proj\\sales", "backup")
        self.assertEqual(out, lines(
            "Copying PROJ\\SALES.MAK   ",
            "  Copying PROJ\\SALES.MAK    to BACKUP\\SALES.MAK   ",
            "  Copying PROJ\\INVOICE.FRM to BACKUP\\INVOICE.FRM",
            "  Copying PROJ\\CUSTOMER.FRM to BACKUP\\CUSTOMER.FRM",
            "  Copying PROJ\\LIB\\TOOLS.BAS to BACKUP\\TOOLS.BAS"))
        self.assertEqual(rc, 0)
        self.assertEqual(sorted(os.listdir(self.path("backup"))),
                         ["CUSTOMER.FRM", "INVOICE.FRM", "SALES.MAK", "TOOLS.BAS"])


    @linux_only("the README's commands are pasted into bash")
    def test_readme_commands_run_as_pasted_into_a_shell(self):
        """Each `$ ` line of the README's example, given to bash as it stands, prints the lines
        shown under it (the page cannot show fill spaces at line ends) and ends with the exit
        code shown."""
        shutil.copytree(EXAMPLE, self.path("proj"))
        os.makedirs(self.path("backup"))
        programs = os.path.abspath(BUILD)
        if RUNNER:  # programs of another processor: the shell finds them through their emulator
            programs = self.path("bin")
            os.makedirs(programs)
            for tool in (PRJDUP, PRJZAP):
                with open(os.path.join(programs, os.path.basename(tool)), "w") as f:
                    f.write("#!/bin/sh\nexec %s %s \"$@\"\n" % (" ".join(shlex.quote(a) for a in RUNNER),
                                                             shlex.quote(tool)))
                os.chmod(os.path.join(programs, os.path.basename(tool)), 0o755)
        env = dict(os.environ, PATH=programs + os.pathsep + os.environ["PATH"])
        sessions = readme_sessions()
        self.assertEqual([c for c, _, _ in sessions],
                         ["prjdup 'proj\\sales' backup", "echo y | prjzap 'backup\\sales'", "ls backup"])
        for cmd, shown, code in sessions:
            with self.subTest(command=cmd):
                done = subprocess.run(["bash", "-c", cmd], cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                                      capture_output=True)
                out = done.stdout.decode("latin-1").replace("\r\n", "\n").split("\n")
                if out[-1] == "":
                    out.pop()
                self.assertEqual([line.rstrip(" ") for line in out], shown)
                if code is not None:
                    self.assertEqual(done.returncode, code)


def readme_sessions():
    """The commands of the README's example, each with the lines shown under it and the exit
    code shown after them (None when none is shown)."""
    with open(os.path.join(SOURCE, "README.md")) as f:
        section = f.read().split("\n## The example\n", 1)[1].split("\n## ", 1)[0]
    sessions = []
    in_block = False
    for line in section.split("\n"):
        if line.startswith("    ") or (in_block and line == ""):
            text = line[4:].rstrip(" ")
            exit_code = re.fullmatch(r"\(exit code (\d+)\)", text)
            if text.startswith("$ "):
                sessions.append((text[2:], [], None))
            elif exit_code:
                sessions[-1] = sessions[-1][:2] + (int(exit_code.group(1)),)
            else:
                sessions[-1][1].append(text)
            in_block = True
        else:
            in_block = False
    for _, shown, _ in sessions:  # the blank line that ends a block is the page's, not output
        while shown and shown[-1] == "":
            shown.pop()
    return sessions


if __name__ == "__main__":
    unittest.main()
