#!/usr/bin/env python3
"""The resources of the built Windows program, read from the exe with
icoutils' wrestool: the manifest with its entries (PerMonitorV2 DPI
awareness with its per-monitor fallback, Common Controls 6, Windows 7 to 11,
long paths), the icon group with its six sizes, and the version information
with the project's version.

  exe_resources_test.py --program notepics.exe --version 0.1.0
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

failures = []


def check(condition, what):
    print(("ok      " if condition else "FAILED  ") + what, flush=True)
    if not condition:
        failures.append(what)


def resource(program, kind):
    """The raw bytes of the first resource of `kind`, b"" when there is none."""
    return subprocess.run(["wrestool", "--extract", "--raw", f"--type={kind}", program],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout


def check_manifest(program):
    manifest = resource(program, 24).decode("utf-8", errors="replace")
    check(manifest.startswith("<?xml"), "the exe carries a manifest")
    entries = {
        "PerMonitorV2 with the per-monitor fallback":
            r"<dpiAwareness[^>]*>\s*PerMonitorV2\s*,\s*PerMonitor\s*</dpiAwareness>",
        "dpiAware for systems before Windows 10 1607": r"<dpiAware[^>]*>\s*true/pm\s*</dpiAware>",
        "Common Controls 6":
            r'name="Microsoft\.Windows\.Common-Controls"\s+version="6\.0\.0\.0"',
        "long paths": r"<longPathAware[^>]*>\s*true\s*</longPathAware>",
    }
    for what, pattern in entries.items():
        check(re.search(pattern, manifest) is not None, f"manifest: {what}")
    systems = {
        "Windows 7": "35138b9a-5d96-4fbd-8e2d-a2440225f93a",
        "Windows 8": "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",
        "Windows 8.1": "1f676c76-80e1-4239-95bb-83d0f6d0da78",
        "Windows 10 and 11": "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a",
    }
    for system, identifier in systems.items():
        check(f'<supportedOS Id="{{{identifier}}}"/>' in manifest, f"manifest: supports {system}")


def check_icon(program):
    with tempfile.TemporaryDirectory() as scratch:
        # wrestool puts the group and its images back together as .ico files.
        subprocess.run(["wrestool", "--extract", "--type=14", f"--output={scratch}", program],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        icons = [os.path.join(scratch, name) for name in os.listdir(scratch)]
        check(len(icons) == 1, f"the exe carries one icon group (found {len(icons)})")
        if not icons:
            return
        listing = subprocess.run(["icotool", "--list", icons[0]], stdout=subprocess.PIPE,
                                 text=True).stdout
    sizes = sorted({int(width) for width, height in
                    re.findall(r"--width=(\d+) --height=(\d+)", listing) if width == height})
    check(sizes == [16, 24, 32, 48, 64, 256], f"the icon has 16 to 256 pixels (has {sizes})")
    check(re.search(r"--bit-depth=32", listing) is not None, "the icon has an alpha channel")


def version_strings(block):
    """Name-value pairs of a version resource's StringFileInfo, read as the
    UTF-16 strings they are stored as."""
    text = block.decode("utf-16-le", errors="replace")
    pairs = {}
    for name in ("ProductName", "FileVersion", "ProductVersion", "FileDescription",
                 "LegalCopyright", "OriginalFilename"):
        match = re.search(name + r"\x00+([^\x00]+)\x00", text)
        if match:
            pairs[name] = match.group(1)
    return pairs


def check_version(program, version):
    block = resource(program, 16)
    check(b"\xbd\x04\xef\xfe" in block, "the exe carries version information")
    fixed = block.find(b"\xbd\x04\xef\xfe")
    if fixed >= 0:
        # VS_FIXEDFILEINFO: signature, struct version, then the file version
        # as two 32-bit words, major.minor and patch.build.
        high = int.from_bytes(block[fixed + 8:fixed + 12], "little")
        low = int.from_bytes(block[fixed + 12:fixed + 16], "little")
        seen = f"{high >> 16}.{high & 0xFFFF}.{low >> 16}.{low & 0xFFFF}"
        check(seen == version + ".0", f"fixed file version {seen}")
    strings = version_strings(block)
    print(strings, flush=True)
    check(strings.get("ProductName") == "notepics", "product name notepics")
    check(strings.get("FileVersion") == version + ".0", "file version string")
    check(strings.get("ProductVersion") == version, "product version string")
    check(bool(strings.get("FileDescription")), "a description")
    check("notepics developers" in strings.get("LegalCopyright", ""), "a copyright")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--version", required=True)
    options = parser.parse_args()
    check_manifest(options.program)
    check_icon(options.program)
    check_version(options.program, options.version)
    if failures:
        print(f"exe_resources_test: {len(failures)} check(s) failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
