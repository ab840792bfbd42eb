#!/usr/bin/env python3
"""How scripts/check-build-inputs.py judges one file a build read, against
this machine's dpkg database: packaged paths (also under their /usr-merge
name), the tree, and what neither holds, symbolic links either way."""

import importlib.util
import os
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "check-build-inputs.py")
loader_spec = importlib.util.spec_from_file_location("check_build_inputs", SCRIPT)
guard = importlib.util.module_from_spec(loader_spec)
loader_spec.loader.exec_module(guard)

PACKAGED = guard.packaged_paths()


class JudgeTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)
        self.tree = os.path.join(self.work.name, "tree")
        self.outside = os.path.join(self.work.name, "outside")
        os.makedirs(os.path.join(self.tree, "build"))
        os.makedirs(self.outside)
        self.judge = guard.Judge([self.tree], PACKAGED)

    def place(self, path, target=None):
        if target is None:
            open(path, "w").close()
        else:
            os.symlink(target, path)
        return path

    def test_cases(self):
        stray = self.place(os.path.join(self.outside, "stray.h"))
        cases = [
            # path read, accounted for?
            ("/usr/include/stdio.h", True),  # libc6-dev
            # dpkg lists /lib/x86_64-linux-gnu/libc.so.6; a link reads it under /usr/lib
            ("/usr/lib/x86_64-linux-gnu/libc.so.6", True),
            (os.path.normpath("/usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/libm.so.6"), True),
            (self.place(os.path.join(self.tree, "build", "generated.h")), True),
            (stray, False),
            ("/usr/local/include/never-installed.h", False),
            # a link in the tree to a file from nowhere
            (self.place(os.path.join(self.tree, "link.h"), stray), False),
            # a hand-made link to a packaged file is itself not packaged
            (self.place(os.path.join(self.outside, "stdio.h"), "/usr/include/stdio.h"), False),
        ]
        for path, accounted in cases:
            with self.subTest(path=path):
                reason = self.judge.why_not(path)
                self.assertEqual(reason is None, accounted, reason)
        self.assertIn("a link to " + stray, self.judge.why_not(os.path.join(self.tree, "link.h")))

    def test_aliases_cover_usr_merge_both_ways(self):
        self.assertIn("/usr/lib/x86_64-linux-gnu/libc.so.6", guard.aliases("/lib/x86_64-linux-gnu/libc.so.6"))
        self.assertIn("/lib64/ld-linux-x86-64.so.2", guard.aliases("/usr/lib64/ld-linux-x86-64.so.2"))
        self.assertEqual(guard.aliases("/usr/include/stdio.h"), {"/usr/include/stdio.h"})


if __name__ == "__main__":
    unittest.main()
