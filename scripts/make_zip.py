#!/usr/bin/env python3
"""Writes a zip archive that is the same byte for byte on every run: the entries in the
order given, each dated at the moment given (seconds since 1970, as SOURCE_DATE_EPOCH),
with no owner, permission or time of the machine that made it.

usage: make_zip.py ARCHIVE EPOCH NAME=FILE...
"""

import sys
import time
import zipfile


def main():
    archive, epoch, entries = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    # A zip entry's date is DOS's: local, two-second steps, from 1980 on.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    stamp = stamp[:5] + (stamp[5] - stamp[5] % 2,)
    with zipfile.ZipFile(archive, "w") as z:
        for entry in entries:
            name, path = entry.split("=", 1)
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 0  # MS-DOS: no Unix owner or mode bits
            info.external_attr = 0x20  # the archive attribute, as DOS sets it
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as f:
                z.writestr(info, f.read(), compresslevel=9)


if __name__ == "__main__":
    main()
