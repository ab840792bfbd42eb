#!/bin/bash
# Writes the definition files, then runs the record sources' test, which
# loads the library (start-up reads them at load). Inside scripts/isolated.sh
# only: it writes /kestor; skipped (77) outside it.
[ "${TOLSA_ISOLATED:-}" = 1 ] || { echo "skipped: run through scripts/isolated.sh"; exit 77; }
rm -f /dev/shm/tolsavariables /dev/shm/tolsavariables.guard /kestor/tolsa_log.txt
printf '%s\n' 'Count=L' 'Text=$' 'Level=D' >/kestor/iorsh.mem
printf '%s\n' 'Twice=B' 'Twice=B' >/kestor/memsh.mem
exec "$1"
