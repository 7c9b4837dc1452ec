#!/usr/bin/env python3
"""The layer check over small made-up trees: what it must refuse, naming file and line, and what
it must let through."""
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # no cache beside the script in the source tree
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts"))
import check_layers  # noqa: E402  (found through the path just set)


def run(files):
    """Faults of a tree holding files ({path: text}) under its platform/."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, "platform", path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        return check_layers.check(root)


class Refused(unittest.TestCase):
    CASES = [
        # (file, its text, the start of the one fault expected)
        ("imaging/codecs/A.cpp", '#include <cstdint>\n#include "platform/imaging/transform/B.h"\n',
         "platform/imaging/codecs/A.cpp:2: platform/imaging/codecs includes platform/imaging/transform/B.h, which is above"),
        ("runtime/async/A.h", '  #  include "platform/storage/B.h"\n',
         "platform/runtime/async/A.h:1: platform/runtime/async includes platform/storage/B.h, which is above"),
        ("graphics/A.h", '#include "platform/xaml/B.h"\n',
         "platform/graphics/A.h:1: platform/graphics includes platform/xaml/B.h, which is beside"),
        ("imaging/A.h", '#include "platform/imaging/wic/B.h"\n',
         "platform/imaging/A.h:1: platform/imaging includes platform/imaging/wic/B.h, which is above"),
        ("storage/A.cpp", '#include "component/Core/B.h"\n', "platform/storage/A.cpp:1: platform includes component/Core/B.h"),
        ("imaging/newfolder/A.h", '#include "platform/runtime/B.h"\n', "platform/imaging/newfolder/A.h: folder platform/imaging/newfolder has no layer"),
        ("storage/A.h", '#include "platform/nowhere/B.h"\n', "platform/storage/A.h:1: platform/nowhere/B.h is in no layer"),
    ]

    def test_each_back_edge_is_named(self):
        for path, text, fault in self.CASES:
            with self.subTest(path=path, text=text):
                faults = run({path: text})
                self.assertEqual(len(faults), 1, faults)
                self.assertTrue(faults[0].startswith(fault), faults[0])


class Allowed(unittest.TestCase):
    def test_downward_same_folder_and_library_includes(self):
        self.assertEqual(run({
            "runtime/A.h": '#include "platform/runtime/async/B.h"\n',
            "runtime/async/B.h": '#include "platform/runtime/A.h"\n',
            "imaging/transform/C.cpp": '#include "platform/imaging/transform/C.h"\n#include "platform/imaging/wicapi/D.h"\n'
                                       '#include "platform/imaging/E.g.h"\n#include "platform/runtime/hresult.h"\n#include <tiffio.h>\n',
            "imaging/codecs/F.cpp": '#include "jpeglib.h"\n// #include "platform/graphics/G.h"\n',
            "graphics/render/effects/H.cpp": '#include "platform/graphics/render/I.h"\n',
            "xaml/J.cpp": '#include "platform/imaging/K.h"\n#include "platform/threading/L.h"\n',
            "imaging/README.md": '#include "platform/graphics/M.h"\n',
        }), [])


if __name__ == "__main__":
    unittest.main()
