"""The package's one copy of the area's names and sizes against include/tolsa.h."""

import ctypes
import re

from conftest import ROOT

from tolsa import _constants

HEADER = (ROOT / "include" / "tolsa.h").read_text()


def define(name):
    found = re.search(r"^#define %s (.+)$" % name, HEADER, re.MULTILINE)
    assert found, "%s is not defined in include/tolsa.h" % name
    text = found.group(1).strip()
    return text[1:-1] if text.startswith('"') else int(text)


def test_every_constant_is_the_headers():
    assert {
        "RECORD_SIZE": define("TOLSA_ITEM_SIZE"), "NAME_SIZE": define("TOLSA_NAME_SIZE"),
        "VALUE_SIZE": define("TOLSA_VALUE_SIZE"), "STRING_BYTES": define("TOLSA_STRING_MAX"),
        "AREA_NAME": define("TOLSA_AREA_NAME"), "DIRECTORY": define("TOLSA_DIRECTORY"),
        "IORSH_FILE": define("TOLSA_IORSH_FILE"), "MEMSH_FILE": define("TOLSA_MEMSH_FILE"),
        "LOG_FILE": define("TOLSA_LOG_FILE"),
    } == {name: getattr(_constants, name) for name in
          ("RECORD_SIZE", "NAME_SIZE", "VALUE_SIZE", "STRING_BYTES", "AREA_NAME", "DIRECTORY", "IORSH_FILE",
           "MEMSH_FILE", "LOG_FILE")}


def test_the_offsets_are_those_of_the_headers_record():
    # TolsaVariableRecord as the header lays it out, by ctypes' C rules.
    body = re.search(r"typedef struct TolsaVariableRecord \{(.*?)\} TolsaVariableRecord;", HEADER, re.DOTALL)
    assert body
    members = re.findall(r"^\s*(.+?)\s+(\w+)(?:\[(\w+)\])?;", body.group(1), re.MULTILINE)
    kinds = {"char": ctypes.c_char, "unsigned char": ctypes.c_ubyte, "int32_t": ctypes.c_int32}

    def length(count):
        return int(count) if count.isdigit() else define(count)

    fields = [(name, kinds[kind] * length(count) if count else kinds[kind]) for kind, name, count in members]

    class Record(ctypes.Structure):
        _fields_ = fields

    assert [name for name, _ in fields] == ["name", "type", "reserved", "size", "value"]
    assert ctypes.sizeof(Record) == _constants.RECORD_SIZE
    assert (Record.type.offset, Record.size.offset, Record.value.offset) == \
        (_constants.TYPE_OFFSET, _constants.SIZE_OFFSET, _constants.VALUE_OFFSET)
