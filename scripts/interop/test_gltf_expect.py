"""Tests of the interop check's own evaluation of glTF assets
(gltf_expect.py) and of its triangle matching (gltf_check.py), on two
hand-made assets in testdata/ whose values are worked out by hand below:

- cube.gltf: a cube (24 vertices, byte normals, a float and a normalized
  unsigned byte UV set, unsigned short colours) under a matrix node, its own
  node translated, turned 90 degrees about Y and scaled by 2; a material whose
  base colour map reads UV set 1 through a KHR_texture_transform and whose
  normal map reads set 0 plainly; an embedded and an external image; a name
  outside ASCII.
- strip.gltf: a triangle strip (with a closing triangle that repeats a
  vertex), a points primitive and a fan, skinned by two joints (the upper one
  turned 90 degrees about Z from its bind pose), on a node whose own
  translation a skinned mesh ignores; one position given by a sparse
  accessor.

    python3 -m unittest discover -s scripts/interop -p 'test_*.py'
"""

import hashlib
import math
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gltf_check  # noqa: E402
import gltf_expect  # noqa: E402

DATA = os.path.join(HERE, "testdata")


def corners(instance, triangle):
    return instance["triangles"][triangle]["corners"]


class Close:
    def assertVectors(self, got, want, places=6):
        self.assertEqual(len(got), len(want), (got, want))
        for g, w in zip(got, want):
            self.assertAlmostEqual(g, w, places=places, msg="%s != %s" % (got, want))


class CubeTest(unittest.TestCase, Close):
    @classmethod
    def setUpClass(cls):
        cls.e = gltf_expect.evaluate(os.path.join(DATA, "cube.gltf"))
        cls.cube = cls.e["instances"][0]

    def test_world_matrix_is_parent_matrix_times_translation_rotation_scale(self):
        # Columns: x goes to (0, 0, -2), y to (0, 2, 0), z to (2, 0, 0); the
        # parent's (10, 0, 0) plus the node's (0, 2, 0).
        node = self.e["nodes"][1]
        self.assertEqual(node["name"], "立方体")
        self.assertVectors(node["world"], [0, 0, -2, 0, 0, 2, 0, 0, 2, 0, 0, 0, 10, 2, 0, 1])

    def test_triangles_in_world_space_with_their_winding(self):
        self.assertEqual(self.e["triangle_count"], 12)
        first = corners(self.cube, 0)
        # Face +X, corners 0, 1, 2: (0.5, -0.5, 0.5), (0.5, -0.5, -0.5),
        # (0.5, 0.5, -0.5), scaled, turned (x, y, z) -> (z, y, -x), moved.
        for corner, want in zip(first, [[11, 1, -1], [9, 1, -1], [9, 3, -1]]):
            self.assertVectors(corner["p"], want)
        self.assertAlmostEqual(self.e["size"], math.sqrt(3 * 2 * 2))

    def test_normals_normalized_from_bytes_and_turned(self):
        for corner in corners(self.cube, 0):
            self.assertVectors(corner["n"], [0, 0, -1])

    def test_uv_set_read_by_a_transformed_map_is_transformed_and_the_other_kept(self):
        self.assertEqual(self.cube["uv_sets"], [0, 1])
        first = corners(self.cube, 0)
        self.assertVectors([c["uv"]["0"] for c in first][0] + [c["uv"]["0"] for c in first][1],
                           [0, 1, 1, 1])
        # Set 1 (bytes 255 -> 1.0) through offset (0.5, 0), rotation pi/2,
        # scale 2: u' = 2v + 0.5, v' = -2u.
        for corner, want in zip(first, [[2.5, 0], [2.5, -2], [0.5, -2]]):
            self.assertVectors(corner["uv"]["1"], want)

    def test_colors_normalized_from_unsigned_shorts(self):
        first = corners(self.cube, 0)
        self.assertVectors(first[0]["c"], [1, 0, 32768 / 65535.0, 1])
        self.assertVectors(first[1]["c"], [1, 0, 1, 1])
        self.assertTrue(self.cube["colors"])

    def test_material_slots_name_their_images(self):
        (material,) = self.e["materials"]
        self.assertEqual(material["name"], "Painted")
        self.assertEqual(material["base_color"], [0.5, 0.25, 1, 1])
        self.assertEqual(material["emissive"], [0.1, 0.2, 0.3])
        self.assertEqual(sorted(material["slots"]), ["base_color", "normal"])
        base = material["slots"]["base_color"]
        self.assertEqual((base["set"], base["texture_name"]), (1, "Base"))
        self.assertEqual(base["image"]["file"], None)  # embedded
        self.assertEqual(base["image"]["size"], [2, 1])
        normal = material["slots"]["normal"]["image"]
        self.assertEqual(normal["file"], "cube_normal.png")
        with open(os.path.join(DATA, "cube_normal.png"), "rb") as f:
            self.assertEqual(normal["sha256"], hashlib.sha256(f.read()).hexdigest())
        self.assertEqual(normal["size"], [1, 1])


class StripTest(unittest.TestCase, Close):
    @classmethod
    def setUpClass(cls):
        cls.e = gltf_expect.evaluate(os.path.join(DATA, "strip.gltf"))
        cls.strip = cls.e["instances"][0]

    def test_strip_and_fan_triangles_at_the_skinned_scene_pose(self):
        # Vertex positions once skinned: v0 (0, 0, 0), v1 (1, 0, 0) by the
        # lower joint; v2 (0, 1, 0) and v3 (0.5, 1.5, 0) half each; v4
        # (-1, 1, 0) and v5 (the sparse (1, 2, 0)) -> (-1, 2, 0) by the upper.
        v = [[0, 0, 0], [1, 0, 0], [0, 1, 0], [0.5, 1.5, 0], [-1, 1, 0], [-1, 2, 0]]
        want = [(0, 1, 2), (1, 3, 2), (2, 3, 4), (3, 5, 4),  # the strip, alternate ones turned
                (1, 3, 0), (3, 2, 0)]  # the fan
        self.assertTrue(self.strip["skinned"])
        self.assertEqual(len(self.strip["triangles"]), len(want))
        for t, triangle in enumerate(want):
            for corner, index in zip(corners(self.strip, t), triangle):
                self.assertVectors(corner["p"], v[index])
                self.assertVectors(corner["n"], [0, 0, 1])

    def test_points_and_triangles_without_area_are_named_and_not_counted(self):
        self.assertEqual(self.e["triangle_count"], 6)
        notes = "\n".join(self.e["notes"])
        self.assertIn("primitives[1]: points", notes)
        self.assertIn("primitives[0]: 1 triangles repeat a vertex", notes)

    def test_joints_are_named_nodes(self):
        self.assertEqual([(n["name"], n["joint"]) for n in self.e["nodes"]],
                         [("Strip", False), ("lower", True), ("upper", True)])


class MatchTest(unittest.TestCase):
    """gltf_check's order-free matching of a reader's triangles."""

    TRIANGLES = [(0, 0, [[0, 0, 0], [1, 0, 0], [0, 1, 0]]), (0, 1, [[1, 0, 0], [1, 1, 0], [0, 1, 0]]),
                 (0, 2, [[5, 5, 5], [6, 5, 5], [5, 6, 5]])]

    def test_cases(self):
        t = self.TRIANGLES
        cases = [
            # (what, the reader's triangles, pairs, unmatched, reversed, missing)
            ("the same, in another order, corners turned", [
                (0, 0, t[2][2]), (0, 1, t[1][2][1:] + t[1][2][:1]), (0, 2, t[0][2])], 3, 0, 0, 0),
            ("one wound the other way", [(0, 0, t[0][2]), (0, 1, t[1][2][::-1]), (0, 2, t[2][2])], 2, 0, 1, 1),
            ("one moved beyond the tolerance", [
                (0, 0, t[0][2]), (0, 1, t[1][2]), (0, 2, [[5, 5, 5.01], [6, 5, 5], [5, 6, 5]])], 2, 1, 0, 1),
            ("one moved within it", [
                (0, 0, t[0][2]), (0, 1, t[1][2]), (0, 2, [[5, 5, 5.0005], [6, 5, 5], [5, 6, 5]])], 3, 0, 0, 0),
            ("one twice, one missing", [(0, 0, t[0][2]), (0, 1, t[0][2]), (0, 2, t[2][2])], 2, 1, 0, 1),
        ]
        for what, got, pairs, unmatched, reversed_, missing in cases:
            with self.subTest(what):
                result = gltf_check.match_triangles(t, got, 0.001)
                self.assertEqual([len(r) for r in result], [pairs, unmatched, reversed_, missing])

    def test_pairs_name_the_corner_rotation(self):
        t = self.TRIANGLES
        got = [(0, 0, t[1][2][1:] + t[1][2][:1])]  # corners 1, 2, 0 of the asset's
        ((g, k, r),), _, _, _ = gltf_check.match_triangles(t, got, 0.001)
        self.assertEqual((g, k), (0, 1))
        self.assertEqual([(c + r) % 3 for c in range(3)], [1, 2, 0])


if __name__ == "__main__":
    unittest.main()
