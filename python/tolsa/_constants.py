"""The area's fixed names and sizes, as include/tolsa.h defines them, in one place.

tests/python/test_constants.py checks them against the header.
"""

RECORD_SIZE = 328  # TOLSA_ITEM_SIZE
NAME_SIZE = 256  # TOLSA_NAME_SIZE
VALUE_SIZE = 64  # TOLSA_VALUE_SIZE
STRING_BYTES = 63  # TOLSA_STRING_MAX: the 64th byte of a string is its terminator

# TolsaVariableRecord: name, type, three reserved bytes, int32 size, value.
TYPE_OFFSET = NAME_SIZE
SIZE_OFFSET = TYPE_OFFSET + 4
VALUE_OFFSET = SIZE_OFFSET + 4

AREA_NAME = "tolsavariables"  # TOLSA_AREA_NAME
DIRECTORY = "/kestor/"  # TOLSA_DIRECTORY (on Windows \kestor\ on the current drive)
IORSH_FILE = "iorsh.mem"  # TOLSA_IORSH_FILE
MEMSH_FILE = "memsh.mem"  # TOLSA_MEMSH_FILE
LOG_FILE = "tolsa_log.txt"  # TOLSA_LOG_FILE
