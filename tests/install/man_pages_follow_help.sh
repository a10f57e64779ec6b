#!/usr/bin/env bash
# The manual pages follow the programs' --help: every option and every command that --help
# names appears in the page, so a new flag cannot ship undocumented there.
# Usage: man_pages_follow_help.sh PROGRAM PAGE [PROGRAM PAGE]...
set -uo pipefail
status=0
while [ $# -ge 2 ]; do
  program=$1 page=$2
  shift 2
  help=$("$program" --help) || { echo "FAIL: $program --help exits non-zero"; status=1; continue; }
  # The page as text: roff's escaped hyphens and font changes removed.
  text=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$page")
  # Options: every --long or -x word of the help text. Commands: the first word of a line
  # indented by two spaces under "Commands:".
  words=$(printf '%s\n' "$help" | grep -oE '(^|[ [,(])--?[a-z][a-z-]*' | sed 's/^[ [,(]//' | sort -u)
  commands=$(printf '%s\n' "$help" | awk '/^Commands:/{on=1; next} /^[A-Z]/{on=0} on && /^  [a-z]/{print $1}' | sort -u)
  [ -n "$words" ] || { echo "FAIL: no options found in $program --help"; status=1; }
  for w in $words $commands; do
    grep -qF -- "$w" <<<"$text" || { echo "FAIL: $(basename "$page") lacks '$w' from $(basename "$program") --help"; status=1; }
  done
  grep -q '@PROJECT_VERSION@' "$page" && { echo "FAIL: $(basename "$page") has no version"; status=1; }
done
[ $status -eq 0 ] && echo "manual pages follow --help"
exit $status
