"""watch()'s name patterns: the tool's matcher, on the cases every port is tested with."""

import pytest

from conftest import ROOT

from tolsa._glob import glob_match, matches_any


def cases():
    table = []
    lines = (ROOT / "tests" / "data" / "glob-cases.tsv").read_text(encoding="utf-8").split("\n")
    for number, line in enumerate(lines, 1):
        if not line or line.startswith("#"):
            continue
        pattern, name, match = line.split("\t")
        table.append(pytest.param(pattern, name, match == "1", id="line %d" % number))
    assert len(table) >= 30
    return table


@pytest.mark.parametrize("pattern, name, match", cases())
def test_the_shared_cases(pattern, name, match):
    assert glob_match(pattern, name) is match


def test_any_of_several_and_what_fnmatch_would_get_wrong():
    assert matches_any(["IORSH_*", "MEMSH_Mode"], "MEMSH_Mode")
    assert not matches_any([], "MEMSH_Mode")
    # fnmatch reads [^0-9] as "^ or a digit" and \ as a character of its own.
    assert glob_match("*[^0-9]", "MEMSH_Mode") and not glob_match("*[^0-9]", "MEMSH_Mode2")
    assert glob_match("\\*", "*") and not glob_match("\\*", "\\*")
