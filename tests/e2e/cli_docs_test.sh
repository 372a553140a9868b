#!/usr/bin/env bash
# The manual pages and the bash completion the tool writes from its option
# definitions: a page per command that --help lists, with every option that
# --help prints, an exit status and an example, clean for man; completion of
# commands, every option, rates, parities and device files.
#   cli_docs_test.sh PATH/TO/fieldlink SOURCE_DIR
set -euo pipefail
tool=$1
root=$2
# shellcheck source=tests/e2e/cli_support.sh
source "$(dirname "${BASH_SOURCE[0]}")/cli_support.sh" docs

"$tool" --man-pages "$work" || fail "--man-pages"
"$tool" --bash-completion >"$work/completion" || fail "--bash-completion"
MANWIDTH=80 man -l "$work/fieldlink.1" >"$work/fieldlink.txt"
commands=$("$tool" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF {print $1}')
[ -n "$commands" ] || fail "no commands in --help"

# the options --help prints: "  --name ..." or "  -o,--name ..."
help_options() { # command words...
  "$tool" "$@" --help | sed -n 's/^  \(-[a-z],\)\{0,1\}\(--[a-z0-9-]*\).*/\2/p' | sort -u
}

for command in $commands; do
  page="$work/fieldlink-$command.1"
  [ -s "$page" ] || fail "no page for $command"
  MANWIDTH=80 man --warnings -l "$page" >"$work/$command.txt" 2>"$work/$command.warnings"
  [ ! -s "$work/$command.warnings" ] || { cat "$work/$command.warnings" >&2; fail "man warns on $command"; }
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES; do
    grep -q "^$section" "$work/$command.txt" || fail "fieldlink-$command(1) has no $section"
  done
  # the example is a command line of this command
  sed -n '/^EXAMPLES/,/^SEE ALSO/p' "$work/$command.txt" | grep -q "fieldlink $command" ||
    fail "the example of fieldlink-$command(1) does not run it"
  grep -q "fieldlink-$command(1)" "$work/fieldlink.txt" || fail "fieldlink(1) does not name $command"
  for option in $(help_options "$command"); do
    grep -q -- "$option" "$work/$command.txt" || fail "fieldlink-$command(1) lacks $option"
  done
done
# the installed plug-in, not the build tree's
if grep -q "$(dirname "$(dirname "$tool")")" "$work"/*.txt; then fail "a page names the build tree"; fi
grep -q 'Required\|(required)' "$work/read.txt" || fail "read's --port is not marked required"

if [ ! -e /usr/share/bash-completion/bash_completion ]; then
  echo "bash-completion is not installed: completion not tried"
  exit 77
fi
touch "$work/pump.json" "$work/notes.txt"
complete_words() { # words... (the last is the one completed)
  (cd "$work" && bash -c 'source /usr/share/bash-completion/bash_completion
    source ./completion
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _fieldlink; printf "%s\n" "${COMPREPLY[@]}"' _ "$@")
}
[ "$(complete_words fieldlink "" | sort | tr '\n' ' ')" = "$(sort <<<"$commands" | tr '\n' ' ')" ] ||
  fail "the commands completed are not those of --help"
for command in $commands; do
  completed=$(complete_words fieldlink "$command" --)
  for option in $(help_options "$command"); do
    grep -qx -- "$option" <<<"$completed" || fail "completion of '$command --' lacks $option"
  done
done
complete_words fieldlink read --baud 1 | grep -qx 19200 || fail "--baud 1 does not offer 19200"
[ "$(complete_words fieldlink run --parity "" | tr '\n' ' ')" = "none odd even mark space " ] ||
  fail "--parity words"
[ "$(complete_words fieldlink run "")" = pump.json ] || fail "a device file is completed as JSON only"
[ "$(complete_words fieldlink blob encode --strict "")" = pump.json ] || fail "blob encode's device file"
echo "pages and completion of: $(tr '\n' ' ' <<<"$commands")"
