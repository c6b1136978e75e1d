#!/bin/sh
# Installs the build into a temporary prefix, then builds and runs a C
# program against that copy through its pkg-config file alone.
#   check_pkg_config.sh CMAKE BUILD_DIR SOURCE CC PKG_CONFIG [EMULATOR...]
# LC_PROGRAM_FLAGS: further compiler flags for the program.
set -eu
cmake=$1 build=$2 source=$3 cc=$4 pkgconfig=$5
shift 5

# Below TMPDIR, not the build tree: pkg-config's output is split by the
# shell, which a path with spaces would not survive.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/lc-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

# Files that go outside the prefix (a /usr build puts the unit into
# /lib/systemd/system) must not reach the real system: the install runs
# below a DESTDIR, whose copy of the prefix then moves into place, as a
# plain --prefix install would have left it.
DESTDIR=$scratch/root "$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
	{ cat "$scratch/install.log"; exit 1; }
mv "$scratch/root$prefix" "$prefix"
pc=$(find "$prefix" -name lens_correction.pc)
[ -n "$pc" ] || { echo "no lens_correction.pc installed below $prefix" >&2; exit 1; }
PKG_CONFIG_PATH=$(dirname "$pc")
export PKG_CONFIG_PATH
echo "PKG_CONFIG_PATH=$PKG_CONFIG_PATH"

got=$("$pkgconfig" --variable=prefix lens_correction)
[ "$got" = "$prefix" ] || { echo "prefix in the .pc: $got, installed into $prefix" >&2; exit 1; }
libdir=$("$pkgconfig" --variable=libdir lens_correction)
[ -e "$libdir/liblens_correction.so" ] || { echo "libdir $libdir holds no library" >&2; exit 1; }

# The unit names the installed daemon, and systemd finds nothing to say.
unit=$(find "$scratch" -name lens-correctiond.service -path '*systemd*')
if [ -n "$unit" ] && command -v systemd-analyze >/dev/null; then
	grep -qx "ExecStart=$prefix/sbin/lens-correctiond" "$unit" ||
		{ echo "$unit does not start $prefix/sbin/lens-correctiond" >&2; exit 1; }
	# --man=no: the manual page of a temporary prefix is on no search path.
	out=$(systemd-analyze verify --man=no "$unit" 2>&1) || { echo "$out" >&2; exit 1; }
	[ -z "$out" ] || { echo "systemd-analyze verify: $out" >&2; exit 1; }
	echo "systemd-analyze verify $unit: clean"
fi

# LC_PROGRAM_FLAGS: what the build's own flags demand of a program (the
# sanitizers' runtime).
# shellcheck disable=SC2046,SC2086
"$cc" -std=c11 -Wall -Wextra -Werror ${LC_PROGRAM_FLAGS:-} -o "$scratch/program" "$source" \
	$("$pkgconfig" --cflags --libs lens_correction) -Wl,-rpath,"$libdir"
DBUS_SYSTEM_BUS_ADDRESS=unix:path=$scratch/no-bus "$@" "$scratch/program"
