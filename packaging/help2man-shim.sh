#!/usr/bin/env bash
# Stands in for a program while help2man reads it (manpage.cmake copies it under the program's name):
# runs $TESVIRA_MAN_PROGRAM with the same arguments and joins the usage block that --help prints
# over several lines ("usage: name [-h] ...") into the one "Usage:" line that help2man turns into
# the SYNOPSIS. Everything else passes unchanged, the program's exit status too.
set -o pipefail
"$TESVIRA_MAN_PROGRAM" "$@" | sed -e '1{/^usage: /{:a;N;/\n$/!ba;s/\n$//;s/\n */ /g;s/^usage: /Usage: /;s/$/\n/}}'
