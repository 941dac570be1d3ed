"""The packages a user installs: made twice from clean builds, byte for byte the same; each
holds what its platform's user needs, named with the one version number."""

import gzip
import hashlib
import io
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import zipfile

SOURCE = os.path.abspath(os.environ.get("PRJ_SOURCE", os.path.join(os.path.dirname(__file__), "..", "..")))
BUILD = os.environ.get("PRJ_BUILD", os.path.join(SOURCE, "build"))
with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
    VERSION = re.search(r"^project\(prjtools VERSION ([0-9.]+) ", f.read(), re.M).group(1)
DEB = "prjtools_%s_amd64.deb" % VERSION
# The ARM packages: the amd64 one's files for another processor. Each architecture's ELF
# machine and class (2: 64-bit, 1: 32-bit), and the qemu-user emulator that runs it here.
ARM_DEBS = {arch: "prjtools_%s_%s.deb" % (VERSION, arch) for arch in ("arm64", "armhf")}
ELF = {"amd64": (62, 2), "arm64": (183, 2), "armhf": (40, 1)}
QEMU = {"arm64": "aarch64", "armhf": "arm"}
DOS = "PRJTOOLS.ZIP"
WIN = "prjtools-%s-win64.zip" % VERSION


def digests(directory):
    found = {}
    for name in sorted(os.listdir(directory)):
        with open(os.path.join(directory, name), "rb") as f:
            found[name] = hashlib.sha256(f.read()).hexdigest()
    return found


class Packages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="prjpkg.")
        cls.dist = [os.path.join(cls.work, "first"), os.path.join(cls.work, "second")]
        for out in cls.dist:
            subprocess.run([os.path.join(SOURCE, "scripts", "package.sh"), out], check=True,
                           stdout=subprocess.DEVNULL, cwd=SOURCE)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dist[0], name)

    def test_two_clean_builds_give_the_same_bytes(self):
        first, second = digests(self.dist[0]), digests(self.dist[1])
        self.assertEqual(sorted(first), sorted([DEB, DOS, WIN, *ARM_DEBS.values()]))
        self.assertEqual(first, second)

    def test_the_debian_package(self):
        info = subprocess.run(["dpkg-deb", "--info", self.path(DEB)], capture_output=True, text=True,
                              check=True).stdout
        for field in ("Package: prjtools", "Version: " + VERSION, "Architecture: amd64"):
            self.assertIn(field, info)
        contents = subprocess.run(["dpkg-deb", "--contents", self.path(DEB)], capture_output=True, text=True,
                                  check=True).stdout
        files = {line.split()[-1]: (line.split()[0], line.split()[1])
                 for line in contents.splitlines() if not line.endswith("/")}
        self.assertEqual(files, {
            "./usr/bin/prjdup": ("-rwxr-xr-x", "root/root"),
            "./usr/bin/prjzap": ("-rwxr-xr-x", "root/root"),
            "./usr/share/man/man1/prjdup.1.gz": ("-rw-r--r--", "root/root"),
            "./usr/share/man/man1/prjzap.1.gz": ("-rw-r--r--", "root/root"),
            "./usr/share/doc/prjtools/copyright": ("-rw-r--r--", "root/root"),
        })
        extracted = os.path.join(self.work, "extracted")
        subprocess.run(["dpkg-deb", "--extract", self.path(DEB), extracted], check=True)
        for page in ("prjdup", "prjzap"):
            with gzip.open(os.path.join(extracted, "usr/share/man/man1/%s.1.gz" % page), "rt") as f:
                self.assertIn('"prjtools %s"' % VERSION, f.readline(), "the version in the man page's footer")
        for tool in ("prjdup", "prjzap"):
            with open(os.path.join(extracted, "usr/bin", tool), "rb") as f:
                program = f.read()
            self.assertTrue(program.startswith(b"\x7fELF"))
            self.assertNotIn(SOURCE.encode(), program, "no path of the build machine inside")

    @unittest.skipUnless(os.geteuid() == 0, "installing into a scratch root needs root")
    def test_installs_and_removes_cleanly(self):
        root = os.path.join(self.work, "root")
        for d in ("var/lib/dpkg/info", "var/lib/dpkg/updates"):
            os.makedirs(os.path.join(root, d))
        for f in ("var/lib/dpkg/status", "var/lib/dpkg/available"):
            open(os.path.join(root, f), "w").close()
        dpkg = ["dpkg", "--root=" + root, "--log=/dev/null"]
        subprocess.run([*dpkg, "-i", self.path(DEB)], check=True, stdout=subprocess.DEVNULL)
        out = subprocess.run([os.path.join(root, "usr/bin/prjdup")], capture_output=True).stdout
        self.assertEqual(out, b"Invalid Source File\r\nFormat is 'PRJDUP sourcefile destpath'\r\n")
        subprocess.run([*dpkg, "-r", "prjtools"], check=True, stdout=subprocess.DEVNULL)
        left = [os.path.join(d, f) for d, _, files in os.walk(os.path.join(root, "usr")) for f in files]
        self.assertEqual(left, [])

    def unpacked(self, deb):
        """A package's control fields, its files by path (mode, owner) and their bytes."""
        control = subprocess.run(["dpkg-deb", "--field", self.path(deb)], capture_output=True, text=True,
                                 check=True).stdout
        fields = dict(line.split(": ", 1) for line in control.splitlines() if ": " in line)
        contents = subprocess.run(["dpkg-deb", "--contents", self.path(deb)], capture_output=True, text=True,
                                  check=True).stdout
        modes = {line.split()[-1]: (line.split()[0], line.split()[1]) for line in contents.splitlines()}
        where = os.path.join(self.work, "unpacked-" + deb)
        subprocess.run(["dpkg-deb", "--extract", self.path(deb), where], check=True)
        data = {}
        for name in modes:
            path = os.path.join(where, name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    data[name] = f.read()
        return fields, modes, data

    def check_program(self, program, arch, name):
        """A static ELF program for the architecture, holding no path of the build machine."""
        self.assertEqual(program[:4], b"\x7fELF", name)
        machine, bits = ELF[arch]
        self.assertEqual((struct.unpack_from("<H", program, 18)[0], program[4], program[5]), (machine, bits, 1),
                         name + ": the machine, the word size, little-endian")
        if bits == 2:
            phoff, = struct.unpack_from("<Q", program, 32)
            size, count = struct.unpack_from("<HH", program, 54)
        else:
            phoff, = struct.unpack_from("<I", program, 28)
            size, count = struct.unpack_from("<HH", program, 42)
        kinds = [struct.unpack_from("<I", program, phoff + i * size)[0] for i in range(count)]
        self.assertNotIn(3, kinds, name + ": no program interpreter, linked statically")
        self.assertNotIn(SOURCE.encode(), program, name + ": no path of the build machine inside")

    def test_the_arm_packages_are_the_amd64_one_for_their_processors(self):
        fields, modes, data = self.unpacked(DEB)
        for arch, deb in {"amd64": DEB, **ARM_DEBS}.items():
            with self.subTest(arch=arch):
                theirs, their_modes, their_data = self.unpacked(deb)
                self.assertEqual(theirs["Architecture"], arch)
                self.assertEqual({k: v for k, v in theirs.items() if k not in ("Architecture", "Installed-Size")},
                                 {k: v for k, v in fields.items() if k not in ("Architecture", "Installed-Size")})
                self.assertEqual(their_modes, modes, "the same files, modes and owners")
                for name, program in their_data.items():
                    if name.startswith("./usr/bin/"):
                        self.check_program(program, arch, name)
                    else:
                        self.assertEqual(program, data[name], name + " as in the amd64 package")

    @unittest.skipUnless(os.geteuid() == 0, "installing into a scratch root needs root")
    def test_the_arm_packages_install_and_run_under_qemu(self):
        for arch, deb in ARM_DEBS.items():
            with self.subTest(arch=arch):
                qemu = shutil.which("qemu-%s-static" % QEMU[arch]) or shutil.which("qemu-" + QEMU[arch])
                self.assertIsNotNone(qemu, "qemu-user, which scripts/setup-deps.sh installs")
                root = os.path.join(self.work, "root-" + arch)
                for d in ("var/lib/dpkg/info", "var/lib/dpkg/updates"):
                    os.makedirs(os.path.join(root, d))
                for f in ("var/lib/dpkg/status", "var/lib/dpkg/available"):
                    open(os.path.join(root, f), "w").close()
                dpkg = ["dpkg", "--root=" + root, "--log=/dev/null", "--force-architecture"]
                subprocess.run([*dpkg, "-i", self.path(deb)], check=True, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                out = subprocess.run([qemu, os.path.join(root, "usr/bin/prjzap")], capture_output=True).stdout
                self.assertEqual(out, b"\r\nFile not Found\r\nFormat is 'PRJZAP filetodelete'\r\n")
                subprocess.run([*dpkg, "-r", "prjtools"], check=True, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
                left = [os.path.join(d, f) for d, _, files in os.walk(os.path.join(root, "usr")) for f in files]
                self.assertEqual(left, [])

    def check_readme(self, text, name):
        self.assertNotRegex(text, rb"(?<!\r)\n", name + ": every line ends in CR LF")
        self.assertIn(VERSION.encode(), text, name + ": the version")

    def test_the_dos_archive(self):
        with zipfile.ZipFile(self.path(DOS)) as z:
            self.assertEqual(z.namelist(), ["PRJDUP.COM", "PRJZAP.COM", "README.TXT"])
            for name in z.namelist():
                self.assertRegex(name, r"^[A-Z0-9]{1,8}\.[A-Z0-9]{1,3}$", "an 8.3 name")
            unpacked = sum(i.file_size for i in z.infolist())
            readme = z.read("README.TXT")
            programs = {n: z.read(n) for n in ("PRJDUP.COM", "PRJZAP.COM")}
        self.check_readme(readme, "README.TXT")
        for word in (b"ERRORLEVEL", b"386", b"PRJDUP sourcefile", b"PRJZAP filetodelete", b"Invalid Source File"):
            self.assertIn(word, readme)
        self.assertLessEqual(os.path.getsize(self.path(DOS)) + unpacked, 360 * 1024, "archive and contents fit")
        for name, program in programs.items():
            built = os.path.join(BUILD, "dos", name)
            if os.path.exists(built):
                with open(built, "rb") as f:
                    self.assertEqual(program, f.read(), name + " is the program the DOSBox suite tests")

    def test_the_windows_archive(self):
        with zipfile.ZipFile(self.path(WIN)) as z:
            self.assertEqual(z.namelist(), ["prjdup.exe", "prjzap.exe", "README.txt"])
            readme = z.read("README.txt")
            for name in ("prjdup.exe", "prjzap.exe"):
                program = z.read(name)
                self.assertTrue(program.startswith(b"MZ"))
                self.assertNotIn(SOURCE.encode(), program, "no path of the build machine inside")
        self.check_readme(readme, "README.txt")
        for word in (b"prjdup sourcefile", b"prjzap filetodelete", b"%ERRORLEVEL%", b"short name"):
            self.assertIn(word, readme)


if __name__ == "__main__":
    unittest.main()
