#!/bin/sh
# Lists the dynamic symbols a library defines and fails unless they are exactly
# the three entry points. readelf reads ELF files of any architecture.
set -eu
lib=$1
found=$(readelf --dyn-syms -W "$lib" |
  awk '$7 != "UND" && ($5 == "GLOBAL" || $5 == "WEAK") && $4 != "SECTION" && $4 != "FILE" { print $8 }' |
  sed 's/@.*//' | sort -u | tr '\n' ' ')
expected="CreateDeviceCtrl DestroyDeviceCtrl GetInterfaceVersion "
if [ "$found" != "$expected" ]; then
  echo "unexpected export table of $lib: $found"
  exit 1
fi
echo "exports of $(basename "$lib"): $found"
