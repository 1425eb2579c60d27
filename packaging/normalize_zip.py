#!/usr/bin/env python3
"""Rewrites a zip so that its bytes depend only on the files it holds.

    normalize_zip.py ZIP EPOCH

The entries in name order, each with the time EPOCH (seconds since
1970-01-01 UTC, as UTC: a zip's times carry no time zone), the same
permissions for every file (rw-r--r--) and every folder (rwxr-xr-x), no
extra fields, deflated at level 9. Without this the zip would carry the
build machine's time zone, umask and the files' times of the build.
"""
import os
import sys
import time
import zipfile


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: normalize_zip.py ZIP EPOCH")
    path, epoch = sys.argv[1], int(sys.argv[2])
    # A zip cannot hold a time before 1980.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    with zipfile.ZipFile(path) as source:
        entries = [(info.filename, info.is_dir(), source.read(info)) for info in source.infolist()]
    entries.sort(key=lambda entry: entry[0])
    out = path + ".normalized"
    with zipfile.ZipFile(out, "w") as target:
        for name, is_dir, data in entries:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3
            if is_dir:
                info.external_attr = (0o40755 << 16) | 0x10
                info.compress_type = zipfile.ZIP_STORED
            else:
                info.external_attr = 0o100644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
            target.writestr(info, data, compresslevel=9)
    os.replace(out, path)


if __name__ == "__main__":
    main()
