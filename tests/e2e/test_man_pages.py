"""The man pages against the programs: every line the README lists for a tool, the fatal
report, the limits and the signals stand in its page, and each example, run as pasted into
a shell, prints what the page shows."""

import os
import re
import shutil
import subprocess
import unittest

from common import BUILD, ScratchTest, linux_only

SOURCE = os.environ.get("PRJ_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLE = os.path.join(SOURCE, "examples", "proj")
PAGES = {tool: os.path.join(BUILD, "docs", tool + ".1") for tool in ("prjdup", "prjzap")}


def render(page):
    """The page as man shows it, on one very wide line per paragraph and without hyphens
    added at line ends, so that a message is never split; and groff's warnings."""
    done = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-rHY=0", "-rLL=1000n", page],
                          env=dict(os.environ, GROFF_NO_SGR="1"), capture_output=True)
    text = re.sub(r".\x08", "", done.stdout.decode())  # bold and underline by overstriking
    return text, done.stderr.decode()


def flat(text):
    return " ".join(text.split())


def readme_lines(tool):
    """The literal texts of the README's table of messages for one tool: the code spans of
    the Line column of its rows and of the rows for both tools, and the fatal messages."""
    with open(os.path.join(SOURCE, "README.md")) as f:
        section = f.read().split("\n## Messages and exit codes\n", 1)[1].split("\n## ", 1)[0]
    texts = []
    for row in section.splitlines():
        cells = [c.strip() for c in row.strip().strip("|").split("|")]
        if len(cells) != 3 or cells[0] not in (tool.upper(), "both"):
            continue
        texts += re.findall(r"`([^`]+)`", cells[1])
        if "fatal" in cells[1] or "at address" in cells[1]:
            texts += re.findall(r"`([^`]+)`", cells[2])
    # The report line's module is checked page by page (test_the_fatal_report_...).
    return [flat(t) for t in texts if t.strip() and "module" not in t and t.strip() != "PRJZAP"]


@linux_only("the man pages are the Linux package's")
class ManPages(ScratchTest):
    def test_pages_render_without_warnings(self):
        for tool, page in PAGES.items():
            with self.subTest(page=tool):
                _, warnings = render(page)
                self.assertEqual(warnings, "")

    def test_every_line_of_the_tool_stands_in_its_page(self):
        for tool, page in PAGES.items():
            text = flat(render(page)[0])
            wanted = readme_lines(tool)
            self.assertIn("Illegal function call", wanted, "the README's table was read")
            for line in wanted + ["Hit any key to return to system"]:
                with self.subTest(page=tool, line=line):
                    self.assertTrue(line.strip() in text, "not in %s(1): %s" % (tool, line))

    def test_the_fatal_report_limits_and_signals(self):
        for tool, page in PAGES.items():
            raw, _ = render(page)
            text = flat(raw)
            with self.subTest(page=tool):
                self.assertIn("in module %s   at address hhhh:hhhh" % tool.upper(), raw)
                for heading in ("FATAL ERRORS", "SIGNALS", "LIMITS", "NOTES"):
                    self.assertRegex(raw, r"\n%s\n" % heading)
                for words in ("64 characters", "counts 12", "30000 bytes", "32767", "SIGINT", "SIGTERM",
                              "SIGHUP", "SIGQUIT", "stays ignored", "SIGPIPE"):
                    self.assertIn(words, text)

    def test_both_pages_give_the_path_rules(self):
        rules = re.search(r"Paths are DOS paths over the host file system:[^.]*\.", flat(render(PAGES["prjdup"])[0]))
        self.assertIsNotNone(rules)
        self.assertIn(rules.group(0), flat(render(PAGES["prjzap"])[0]))

    def test_pages_say_what_a_copy_leaves_to_prjzap(self):
        self.assertIn("leaves TOOLS.BAS behind", flat(render(PAGES["prjdup"])[0]))
        self.assertIn("leaves BACKUP\\TOOLS.BAS behind", flat(render(PAGES["prjzap"])[0]))
        self.assertRegex(flat(render(PAGES["prjdup"])[0]),
                         r"Without destpath the copies go into the current directory\. A source in the "
                         r"current directory is then its own destination")

    def test_examples_run_as_pasted_into_a_shell(self):
        """prjdup's example, then prjzap's session on its copy (answered with y), in a copy of
        the bundled example project."""
        shutil.copytree(EXAMPLE, self.path("proj"))
        os.makedirs(self.path("backup"))
        env = dict(os.environ, PATH=os.path.abspath(BUILD) + os.pathsep + os.environ["PATH"])
        sessions = example_sessions(PAGES["prjdup"]) + example_sessions(PAGES["prjzap"])
        self.assertEqual([c for c, _ in sessions], ["prjdup 'proj\\sales' backup", "prjzap 'backup\\sales'"])
        for cmd, shown in sessions:
            with self.subTest(command=cmd):
                done = subprocess.run(["bash", "-c", cmd], cwd=self.dir, env=env, input=b"y",
                                      capture_output=True)
                self.assertEqual(done.returncode, 0)
                out = done.stdout.decode("latin-1").split("\r\n")
                self.assertEqual(out.pop(), "")
                self.assertEqual([line.rstrip(" ") for line in out], shown)
        self.assertEqual(sorted(os.listdir(self.path("backup"))), ["TOOLS.BAS"])


def example_sessions(page):
    """The commands of a page's EXAMPLE section that are shown with their output, each with
    the lines under it, from the page's source."""
    with open(page) as f:
        section = "\n" + f.read().split("\n.SH EXAMPLE\n", 1)[1].split("\n.SH ", 1)[0] + "\n"
    sessions = []
    for block in re.findall(r"\n\.nf\n(.*?)\n\.fi\n", section, re.S):
        lines = [line.replace("\\e", "\\").replace("\\&", "") for line in block.split("\n")]
        if lines[0].startswith("$ ") and len(lines) > 1:
            sessions.append((lines[0][2:], lines[1:]))
    return sessions


if __name__ == "__main__":
    unittest.main()
