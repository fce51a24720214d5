"""The mutation runner's choice of mutants (scripts/mutants.py), on a fixture
file whose every code line is listed with the changes it must offer."""

import os
import random
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts"))

import mutants  # noqa: E402

with open(os.path.join(HERE, "fixtures", "mutants_fixture.cpp")) as f:
    FIXTURE = f.read()
LINES = FIXTURE.split("\n")


def line_of(snippet):
    hits = [i + 1 for i, line in enumerate(LINES) if snippet in line]
    assert len(hits) == 1, snippet
    return hits[0]


# Every line that offers mutants, and exactly what it offers. Comments, the
# include, the macro, the strings, the character literal, the template
# arguments, "<<", "->", "++", unary minus, an assert and a brace-less if's
# body offer nothing beyond what is listed.
EXPECTED = {
    "int sum = 0;": {"0 -> 1", "0 -> -1"},
    "sum += v;": {"+= -> -="},
    "return sum < limit": {"< -> <="},
    "return -2.5f * x;": {"2.5f -> 2.75f", "2.5f -> 2.25f", "* -> /"},
    "values.clear();": {"call removed"},
    "values.push_back(1 << 4);": {"1 -> 2", "1 -> 0", "4 -> 5", "4 -> 3", "call removed"},
    "if (size > 0 && values[0] >= 16)": {"> -> >=", "0 -> 1", "0 -> -1", "&& -> ||", ">= -> >", "16 -> 17", "16 -> 15"},
    "other->reserve(size);": {"call removed"},
    "values.empty() == false;": {"== -> !=", "false -> true"},
    "return on ?": set(),
}


class SitePicking(unittest.TestCase):
    def test_each_line_offers_exactly_its_changes(self):
        sites = mutants.find_sites(FIXTURE)
        found = {}
        for s in sites:
            found.setdefault(s["line"], set()).add(s["change"])
        expected = {line_of(k): v for k, v in EXPECTED.items() if v}
        for line in sorted(set(found) | set(expected)):
            with self.subTest(line=LINES[line - 1].strip()):
                self.assertEqual(found.get(line, set()), expected.get(line, set()))

    def test_no_mutant_is_offered_twice(self):
        sites = mutants.find_sites(FIXTURE + "unsigned int u = 0u;\n")
        keys = [(s["line"], s["col"], s["mutated"]) for s in sites]
        self.assertEqual(len(keys), len(set(keys)))
        self.assertEqual([s["change"] for s in sites if s["line"] == len(LINES)], ["0u -> 1u"])

    def test_mutated_line_differs_only_at_the_site(self):
        for s in mutants.find_sites(FIXTURE):
            with self.subTest(site=s["change"], line=s["line"]):
                self.assertEqual(s["original"], "\n".join(LINES[s["line"] - 1 : s["end"]]))
                if s["kind"] == "call":
                    self.assertEqual(s["mutated"].strip(), "")
                else:
                    col = s["col"] - 1
                    old, new = s["change"].split(" -> ")
                    self.assertEqual(s["original"][col : col + len(old)], old)
                    self.assertEqual(s["mutated"], s["original"][:col] + new + s["original"][col + len(old) :])

    def test_a_multi_line_call_is_removed_whole(self):
        text = "void f()\n{\n    g.draw(a,\n           b);\n    h(x) = 1;\n}\n"
        calls = [s for s in mutants.find_sites(text) if s["kind"] == "call"]
        self.assertEqual([(s["line"], s["end"]) for s in calls], [(3, 4)])
        self.assertEqual(mutants.apply_mutant(text, calls[0]), "void f()\n{\n\n\n    h(x) = 1;\n}\n")


class Sampling(unittest.TestCase):
    def test_the_same_seed_gives_the_same_sample(self):
        a = mutants.sample_file("ui/Fixture.cpp", FIXTURE, 6, "2027")
        b = mutants.sample_file("ui/Fixture.cpp", FIXTURE, 6, "2027")
        self.assertEqual([m["id"] for m in a], [m["id"] for m in b])
        self.assertEqual(len(a), 6)
        self.assertEqual(len({m["id"] for m in a}), 6)

    def test_other_seeds_give_other_samples(self):
        samples = {tuple(m["id"] for m in mutants.sample_file("ui/Fixture.cpp", FIXTURE, 4, str(s))) for s in range(8)}
        self.assertGreater(len(samples), 1)

    def test_a_sample_spreads_over_the_kinds(self):
        sample = mutants.sample_file("ui/Fixture.cpp", FIXTURE, 8, "1")
        kinds = {s["kind"] for s in mutants.find_sites(FIXTURE)}
        self.assertEqual(len(kinds), 8)
        self.assertEqual({m["kind"] for m in sample}, kinds)

    def test_a_count_beyond_the_sites_takes_them_all(self):
        sites = mutants.find_sites(FIXTURE)
        self.assertEqual(len(mutants.pick(sites, 1000, random.Random(3))), len(sites))


class Applying(unittest.TestCase):
    def test_a_mutant_is_found_where_lines_moved(self):
        mutant = mutants.sample_file("ui/Fixture.cpp", FIXTURE, 1, "5")[0]
        moved = "// one more line\n" + FIXTURE
        applied = mutants.apply_mutant(moved, mutant).split("\n")
        self.assertEqual(applied[mutant["line"]], mutant["mutated"].split("\n")[0])
        self.assertEqual(applied[: mutant["line"]], moved.split("\n")[: mutant["line"]])

    def test_a_mutant_whose_line_is_gone_is_not_applied(self):
        mutant = mutants.sample_file("ui/Fixture.cpp", FIXTURE, 1, "5")[0]
        self.assertIsNone(mutants.apply_mutant(FIXTURE.replace(mutant["original"], "// gone"), mutant))


class Mapping(unittest.TestCase):
    def test_each_folder_runs_its_own_suite_first(self):
        self.assertEqual(mutants.suites_for("ui/look/X.cpp")[0], "kesta_ui_tests")
        self.assertEqual(mutants.suites_for("horizon/render/X.cpp")[0], "kesta_horizon_tests")
        self.assertEqual(mutants.suites_for("processor/X.cpp")[0], "kesta_processor_tests")
        self.assertEqual(mutants.suites_for("engine/X.cpp"), ["kesta_engine_tests", "kesta_processor_tests"])
        self.assertEqual(sorted(mutants.suites_for("ui/X.cpp")), sorted(mutants.IN_PROCESS))


if __name__ == "__main__":
    unittest.main()
