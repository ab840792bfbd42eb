#!/usr/bin/env python3
"""check-build-inputs.py BUILD_DIR...

Fails when a build read a header or a library that neither the tree (build
directories included) nor an installed Debian package holds: something a
machine had installed by hand, which a clean machine would not have. The
headers each compile read come from ninja's dependency log (ninja -t deps);
the files each link read from the linker's dependency files, which
cmake/LinkInputs.cmake has every link write under BUILD_DIR/link-inputs.

A file counts as packaged when dpkg lists the path it was read by (its
directories resolved, /usr-merge aliases such as /lib for /usr/lib allowed)
and, when that path is a symbolic link, the file the link ends at as well.
Exit status: 0 every input accounted for, 1 some are not (each is named, with
one build step that read it), 2 a bad command line or a build without the
lists.
"""

import glob
import os
import subprocess
import sys

# The /usr-merge aliases: dpkg may list a file under either name.
MERGED = ("/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32")


def packaged_paths():
    paths = set()
    for listing in glob.glob("/var/lib/dpkg/info/*.list"):
        with open(listing, encoding="utf-8", errors="surrogateescape") as f:
            paths.update(line.rstrip("\n") for line in f)
    return paths


def aliases(path):
    """The names dpkg may list `path` under, given /usr-merge."""
    names = {path}
    for top in MERGED:
        if path.startswith(top + "/"):
            names.add("/usr" + path)
        elif path.startswith("/usr" + top + "/"):
            names.add(path[len("/usr"):])
    return names


def header_inputs(build):
    """{file: a compile output that read it}, from ninja's dependency log."""
    out = subprocess.run(["ninja", "-C", build, "-t", "deps"], check=True, capture_output=True, text=True).stdout
    inputs, target = {}, None
    for line in out.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            target = line.split(": #deps", 1)[0]
        else:
            inputs.setdefault(os.path.join(build, line.strip()), target)
    return inputs


def linked_outputs(build):
    """The files the build links (executables and shared libraries) that exist."""
    outputs = set()
    with open(os.path.join(build, "build.ninja"), encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            if line.startswith("build ") and "_LINKER__" in line and "_STATIC_LIBRARY_LINKER__" not in line:
                output = line[len("build "):].split(":", 1)[0].split()[0]
                if os.path.exists(os.path.join(build, output)):
                    outputs.add(os.path.normpath(os.path.join(build, output)))
    return outputs


def link_inputs(build):
    """{file: the link that read it}, from the linkers' dependency files, and
    the linked outputs that have none."""
    inputs, listed = {}, set()
    for depfile in glob.glob(os.path.join(build, "link-inputs", "*.d")):
        with open(depfile, encoding="utf-8", errors="surrogateescape") as f:
            words = f.read().replace("\\\n", " ").split()
        if not words:
            continue
        # "OUTPUT: INPUT INPUT ...", as make reads it.
        output = os.path.normpath(os.path.join(build, words[0].rstrip(":")))
        listed.add(output)
        for word in words[1:]:
            if not word.endswith(":"):
                inputs.setdefault(os.path.join(build, word), "the link of " + os.path.relpath(output, build))
    return inputs, linked_outputs(build) - listed


class Judge:
    def __init__(self, roots, packaged):
        self.roots = [os.path.realpath(r) + os.sep for r in roots]
        self.packaged = packaged

    def in_tree(self, path):
        return any((path + os.sep).startswith(r) for r in self.roots)

    def known(self, path):
        return self.in_tree(path) or not aliases(path).isdisjoint(self.packaged)

    def why_not(self, path):
        """None when `path` is accounted for, else the reason."""
        used = os.path.join(os.path.realpath(os.path.dirname(path)), os.path.basename(path))
        if not self.known(used):
            return "not in the tree, a build directory or any installed Debian package"
        final = os.path.realpath(path)
        if final != used and not self.known(final):
            return "a link to " + final + ", which is not in the tree or any installed Debian package"
        return None


def main(argv):
    if not argv or any(a.startswith("-") for a in argv):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
    judge = Judge([root] + argv, packaged_paths())
    strays = {}
    for build in argv:
        if not os.path.isfile(os.path.join(build, ".ninja_deps")):
            print(f"check-build-inputs: {build} is not a built ninja build directory", file=sys.stderr)
            return 2
        headers = header_inputs(build)
        links, unlisted = link_inputs(build)
        if unlisted:
            print(f"check-build-inputs: {build}: no list of what the link read for "
                  f"{', '.join(sorted(os.path.relpath(o, build) for o in unlisted))} "
                  "(configured before cmake/LinkInputs.cmake, or a linker without --dependency-file)", file=sys.stderr)
            return 2
        for path, step in list(headers.items()) + list(links.items()):
            path = os.path.normpath(path)
            if path in strays:
                continue
            reason = judge.why_not(path)
            if reason is not None:
                strays[path] = (reason, build, step)
        print(f"check-build-inputs: {build}: {len(headers)} headers of compiles and {len(links)} files "
              "of links checked")
    for path, (reason, build, step) in sorted(strays.items()):
        print(f"check-build-inputs: {path}: {reason} (read by {step} in {build})", file=sys.stderr)
    if strays:
        print(f"check-build-inputs: {len(strays)} file(s) from outside the tree and the Debian packages; "
              "a clean machine would not have them", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
