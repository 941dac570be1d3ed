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


with open(os.path.join(SOURCE, "LICENSE"), "rb") as f:
    LICENSE = f.read()
# The example project every package carries: its files relative to examples/proj, and bytes.
EXAMPLE_DIR = os.path.join(SOURCE, "examples", "proj")
EXAMPLE = {}
for _d, _, _names in os.walk(EXAMPLE_DIR):
    for _name in _names:
        if _name != "members.txt":  # what the fixture tool made sales.mak from
            with open(os.path.join(_d, _name), "rb") as f:
                EXAMPLE[os.path.relpath(os.path.join(_d, _name), EXAMPLE_DIR)] = f.read()
# What the README shows PRJDUP print for it.
EXAMPLE_RUN = (b"Copying PROJ\\SALES.MAK   \r\n"
               b"  Copying PROJ\\SALES.MAK    to BACKUP\\SALES.MAK   \r\n"
               b"  Copying PROJ\\INVOICE.FRM to BACKUP\\INVOICE.FRM\r\n"
               b"  Copying PROJ\\CUSTOMER.FRM to BACKUP\\CUSTOMER.FRM\r\n"
               b"  Copying PROJ\\LIB\\TOOLS.BAS to BACKUP\\TOOLS.BAS\r\n")


def crlf(text):
    return text.replace(b"\n", b"\r\n")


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

    def control(self, member):
        return subprocess.run(["dpkg-deb", "--info", self.path(DEB), member], capture_output=True, text=True,
                              check=True).stdout

    def test_the_debian_package(self):
        info = subprocess.run(["dpkg-deb", "--info", self.path(DEB)], capture_output=True, text=True,
                              check=True).stdout
        for field in ("Package: prjtools", "Version: " + VERSION, "Architecture: amd64"):
            self.assertIn(field, info)
        self.assertRegex(info, r"\n +\d+ bytes, +\d+ lines +md5sums", "a control archive with md5sums")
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
            "./usr/share/doc/prjtools/changelog.gz": ("-rw-r--r--", "root/root"),
            "./usr/share/lintian/overrides/prjtools": ("-rw-r--r--", "root/root"),
            **{"./usr/share/doc/prjtools/examples/proj/" + name: ("-rw-r--r--", "root/root") for name in EXAMPLE},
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
        # Every file of the package has its digest in md5sums, and each digest is right.
        sums = {}
        for line in self.control("md5sums").splitlines():
            digest, name = line.split("  ", 1)
            sums[name] = digest
        shipped = {}
        for d, _, names in os.walk(extracted):
            for name in names:
                with open(os.path.join(d, name), "rb") as f:
                    shipped[os.path.relpath(os.path.join(d, name), extracted)] = hashlib.md5(f.read()).hexdigest()
        self.assertEqual(sums, shipped)
        self.check_changelog(os.path.join(extracted, "usr/share/doc/prjtools/changelog.gz"))
        for name, data in EXAMPLE.items():
            with open(os.path.join(extracted, "usr/share/doc/prjtools/examples/proj", name), "rb") as f:
                self.assertEqual(f.read(), data, name)
        with open(os.path.join(extracted, "usr/share/doc/prjtools/copyright"), "rb") as f:
            self.check_copyright(f.read())

    def check_changelog(self, path):
        with open(path, "rb") as f:
            packed = f.read()
        # gzip -n: no name and no time inside, so the bytes depend on the text alone.
        self.assertEqual(packed[3] & 0x08, 0, "no file name in the gzip header")
        self.assertEqual(packed[4:8], b"\0\0\0\0", "no time in the gzip header")
        text = gzip.decompress(packed).decode()
        with open(os.path.join(SOURCE, "packaging", "changelog")) as f:
            self.assertEqual(text, f.read())
        # The newest entry is the version packaged, in the form dpkg-parsechangelog reads.
        self.assertRegex(text, r"^prjtools \(%s\) \w+; urgency=\w+\n\n  \* " % re.escape(VERSION))
        signed = re.search(r"\n -- (The prjtools developers <[^>@]+@([^>]+)>)  \w{3}, \d\d \w{3} \d{4} [0-9:]{8} [+-]\d{4}\n$",
                           text)
        self.assertIsNotNone(signed)
        self.assertIn(".", signed.group(2), "a mail host with a domain, not localhost")
        self.assertEqual(self.control("control").split("\nMaintainer: ", 1)[1].split("\n", 1)[0], signed.group(1),
                         "the maintainer is the one who signs the changelog")

    @unittest.skipUnless(shutil.which("lintian"), "lintian is not installed (scripts/setup-deps.sh installs it)")
    def test_lintian_finds_no_error_or_warning(self):
        """Each package as Debian checks it, pedantic tags included: no tag at all, so no error
        or warning. What is overridden is so on purpose, and says why."""
        for deb in (DEB, *ARM_DEBS.values()):
            with self.subTest(deb=deb):
                done = subprocess.run(["lintian", "-EvIL", "+pedantic", "--tag-display-limit", "0",
                                       "--fail-on", "error,warning", self.path(deb)],
                                      capture_output=True, text=True)
                tags = [line for line in done.stdout.splitlines() if re.match(r"[A-Z]: ", line)]
                # Not even an informational or pedantic tag (an unneeded section, an unused
                # override): each is fixed or overridden with its reason.
                self.assertEqual(tags, [], done.stdout)
                self.assertEqual(done.returncode, 0, done.stderr)
        _, _, data = self.unpacked(DEB)
        overrides = data["./usr/share/lintian/overrides/prjtools"].decode()
        reason = False
        for line in overrides.splitlines():
            if line.startswith("#"):
                reason = True
            else:
                self.assertTrue(reason, "an override without a reason above it: " + line)
                self.assertRegex(line, r"^prjtools: [a-z-]+ ")
        self.assertIn("statically-linked-binary", overrides)

    def check_copyright(self, text):
        """The machine-readable copyright file: the licence's text is LICENSE's, one space in
        front of each line and a lone dot for an empty one."""
        text = text.decode()
        self.assertIn("\nFiles: *\nCopyright: 2026 The prjtools developers\nLicense: Expat\n", text)
        body = text.split("\nLicense: Expat\n", 1)[1]
        lines = [line[1:] for line in body.splitlines()]
        self.assertTrue(all(line.startswith(" ") for line in body.splitlines()))
        licence = LICENSE.decode()
        self.assertEqual("\n".join("" if line == "." else line for line in lines) + "\n",
                         licence[licence.index("Permission"):])
        self.assertIn(b"Copyright (c) 2026 The prjtools developers\n", LICENSE)
        self.assertTrue(LICENSE.startswith(b"MIT License\n"))

    def test_the_description_tells_a_stranger_what_the_tools_do(self):
        fields = subprocess.run(["dpkg-deb", "--field", self.path(DEB), "Description"], capture_output=True,
                                text=True, check=True).stdout.rstrip("\n").split("\n")
        synopsis, long = fields[0], [line[1:] for line in fields[1:]]
        self.assertLessEqual(len(synopsis), 80)
        self.assertTrue(all(len(line) < 80 for line in fields), "lines that fit a terminal")
        text = " ".join(long)
        for words in ("prjdup copies", "prjzap", "deletes", ".MAK", "8.3", "64 characters"):
            self.assertIn(words, text)
        self.assertNotIn("DOS originals", text, "no reader needs to know other tools to follow it")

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
        # The installed example, copied as the README shows.
        trial = os.path.join(self.work, "trial")
        shutil.copytree(os.path.join(root, "usr/share/doc/prjtools/examples/proj"), os.path.join(trial, "proj"))
        os.makedirs(os.path.join(trial, "backup"))
        out = subprocess.run([os.path.join(root, "usr/bin/prjdup"), "proj\\sales", "backup"], cwd=trial,
                             capture_output=True).stdout
        self.assertEqual(out, EXAMPLE_RUN)
        # dpkg --verify finds nothing wrong with what it installed, and sees a changed file.
        verify = [*dpkg, "--verify", "prjtools"]
        self.assertEqual(subprocess.run(verify, capture_output=True, text=True, check=True).stdout, "")
        with open(os.path.join(root, "usr/bin/prjzap"), "ab") as f:
            f.write(b"\0")
        self.assertEqual(subprocess.run(verify, capture_output=True, text=True).stdout.splitlines(),
                         ["??5??????   /usr/bin/prjzap"])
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
        # Each title's underline is as long as the title, the version filled in.
        rows = text.split(b"\r\n")
        underlines = [i for i, row in enumerate(rows) if i and re.fullmatch(rb"=+|-+", row)]
        self.assertGreater(len(underlines), 2, name + ": titles")
        for i in underlines:
            self.assertEqual(len(rows[i]), len(rows[i - 1]), "%s: the underline of %r" % (name, rows[i - 1]))

    def test_the_dos_archive(self):
        with zipfile.ZipFile(self.path(DOS)) as z:
            self.assertEqual(z.namelist(), ["PRJDUP.COM", "PRJZAP.COM", "README.TXT", "LICENSE.TXT",
                                            *sorted("PROJ/" + name.upper() for name in EXAMPLE)])
            for name in z.namelist():
                for part in name.split("/"):
                    self.assertRegex(part, r"^[A-Z0-9]{1,8}(\.[A-Z0-9]{1,3})?$", "an 8.3 name: " + name)
            for name, data in EXAMPLE.items():
                self.assertEqual(z.read("PROJ/" + name.upper()), data, name)
            unpacked = sum(i.file_size for i in z.infolist())
            readme = z.read("README.TXT")
            self.assertEqual(z.read("LICENSE.TXT"), crlf(LICENSE))
            programs = {n: z.read(n) for n in ("PRJDUP.COM", "PRJZAP.COM")}
        self.check_readme(readme, "README.TXT")
        # On an 80-column screen a line of 80 characters fills the row, and its CR LF then
        # shows an empty line after it.
        for number, line in enumerate(readme.split(b"\r\n"), 1):
            self.assertLess(len(line), 80, "README.TXT line %d: %r" % (number, line))
        with open(os.path.join(SOURCE, "README.md")) as f:
            stated = re.search(r"^\| `PRJTOOLS.ZIP` \|.* under (\d+) KiB unpacked", f.read(), re.M)
        self.assertIsNotNone(stated, "the README states the unpacked size of the DOS archive")
        self.assertLess(unpacked, int(stated.group(1)) * 1024, "the size the README states")
        for word in (b"ERRORLEVEL", b"386", b"PRJDUP sourcefile", b"PRJZAP filetodelete", b"Invalid Source File",
                     b"TYPE README.TXT | MORE", b"64 characters", b"DOSBox does not set file dates",
                     b'FIND "Error occured" COPY.LOG', b"LICENSE.TXT", b"PRJDUP PROJ\\SALES BACKUP",
                     b"keyboard only"):
            self.assertIn(word, readme)
        # A failed copy ends with ERRORLEVEL 0: no example may promise that 255 catches it.
        self.assertNotRegex(readme, rb"ERRORLEVEL 255 ECHO The copy failed")
        self.assertLessEqual(os.path.getsize(self.path(DOS)) + unpacked, 360 * 1024, "archive and contents fit")
        for name, program in programs.items():
            built = os.path.join(BUILD, "dos", name)
            if os.path.exists(built):
                with open(built, "rb") as f:
                    self.assertEqual(program, f.read(), name + " is the program the DOSBox suite tests")

    def test_the_windows_archive(self):
        with zipfile.ZipFile(self.path(WIN)) as z:
            self.assertEqual(z.namelist(), ["prjdup.exe", "prjzap.exe", "README.txt", "LICENSE.txt",
                                            *sorted("proj/" + name for name in EXAMPLE)])
            for name, data in EXAMPLE.items():
                self.assertEqual(z.read("proj/" + name), data, name)
            readme = z.read("README.txt")
            self.assertEqual(z.read("LICENSE.txt"), crlf(LICENSE))
            for name in ("prjdup.exe", "prjzap.exe"):
                program = z.read(name)
                self.assertTrue(program.startswith(b"MZ"))
                self.assertNotIn(SOURCE.encode(), program, "no path of the build machine inside")
        self.check_readme(readme, "README.txt")
        for word in (b"prjdup sourcefile", b"prjzap filetodelete", b"%ERRORLEVEL%", b"short name",
                     b"at most 64 characters", b"subst P:", b"DIR /X", b"net use S:", b"LICENSE.txt",
                     b"prjdup proj\\sales backup"):
            self.assertIn(word, readme)


if __name__ == "__main__":
    unittest.main()
