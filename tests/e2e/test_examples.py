"""The bundled example project: made by the fixture tool, and copied as the README shows."""

import os
import shutil
import subprocess
import unittest

from common import MKPROJECT, PRJDUP, ScratchTest, lines

SOURCE = os.environ.get("PRJ_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLE = os.path.join(SOURCE, "examples", "proj")


class Example(ScratchTest):
    def test_project_file_is_the_fixture_tools_own(self):
        with open(os.path.join(EXAMPLE, "members.txt")) as f:
            members = f.read().split()
        subprocess.run([MKPROJECT, self.path("fresh.mak"), *members], check=True)
        with open(os.path.join(EXAMPLE, "sales.mak"), "rb") as f:
            self.assertEqual(f.read(), self.read("fresh.mak"))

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


if __name__ == "__main__":
    unittest.main()
