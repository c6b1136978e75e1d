#!/bin/sh
# The systemd unit as shipped, pointed at the built daemon: systemd-analyze
# verify says nothing, its offline security score is MAX (default 0.9) or
# better (lower is safer) with no system-call group left open that the
# filter could close, and it bounds the service's memory and tasks.
#   check_unit.sh UNIT DAEMON [MAX]
set -eu
unit=$1
daemon=$2
max=${3:-0.9}
name=$(basename "$unit" .in)
for limit in MemoryHigh MemoryMax TasksMax; do
	grep -q "^$limit=" "$unit" || {
		echo "$unit sets no $limit="
		exit 1
	}
done
if ! command -v systemd-analyze >/dev/null 2>&1; then
	echo "skipped: systemd-analyze is not installed (Debian package systemd)"
	exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sed "s|^ExecStart=.*|ExecStart=\"$daemon\"|" "$unit" >"$dir/$name"
cd "$dir"

# Its manual page is there once installed, not in a build tree.
out=$(systemd-analyze verify --man=no "./$name" 2>&1) || {
	echo "systemd-analyze verify failed: $out"
	exit 1
}
if [ -n "$out" ]; then
	echo "systemd-analyze verify: $out"
	exit 1
fi

report=$(systemd-analyze security --offline=true "./$name" 2>&1) || true
score=$(printf '%s\n' "$report" | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
if [ -z "$score" ]; then
	printf 'no score in:\n%s\n' "$report"
	exit 1
fi
echo "exposure $score"
if printf '%s\n' "$report" | grep -q '✗ SystemCallFilter'; then
	printf '%s\n' "$report" | grep '✗ SystemCallFilter'
	exit 1
fi
awk -v s="$score" -v max="$max" 'BEGIN { exit !(s <= max) }' || {
	printf '%s\n' "$report"
	exit 1
}
