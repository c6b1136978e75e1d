#!/bin/sh
# Runs PROGRAM in a private mount namespace in which the camera's fixed
# directories hold a copy of an example camera root, for programs that use
# only the public library and so cannot be pointed at another root.
#   camera_namespace.sh ROOT PROGRAM [ARGS...]
# Each directory that ROOT has (etc/lens_correction, usr/share/lens_correctiond,
# lib/persistent/usr/share/sensor_analysis) appears at its real place; the
# real file system is not changed. Exits 77 (skipped) where no namespace can
# be made: the overlay mounts need root, or a user namespace.
set -eu
root=$1
shift

inside='
set -eu
root=$1 scratch=$2
shift 2
mount --make-rprivate /
mount -t tmpfs lc-camera "$scratch"
n=0
for dir in etc/lens_correction usr/share/lens_correctiond lib/persistent/usr/share/sensor_analysis; do
	[ -d "$root/$dir" ] || continue
	# The deepest directory that exists gets a writable layer in memory.
	base=/$dir
	while [ ! -d "$base" ]; do base=$(dirname "$base"); done
	real=$(realpath "$base")
	if ! grep -q " $real overlay " /proc/self/mounts; then
		n=$((n + 1))
		mkdir "$scratch/upper$n" "$scratch/work$n"
		mount -t overlay lc-camera -o "lowerdir=$real,upperdir=$scratch/upper$n,workdir=$scratch/work$n" "$real"
	fi
	mkdir -p "/$dir"
	cp -R "$root/$dir/." "/$dir/"
done
exec "$@"
'
scratch=$(mktemp -d "${TMPDIR:-/tmp}/lc-camera.XXXXXX")
trap 'rmdir "$scratch"' EXIT
for how in "unshare -m" "unshare -m -r"; do
	if $how true 2>/dev/null && $how sh -c "$inside" sh "$root" "$scratch" true 2>/dev/null; then
		$how sh -c "$inside" sh "$root" "$scratch" "$@"
		exit $?
	fi
done
echo "SKIP: no private mount namespace with overlay mounts can be made here (needs root or user namespaces)"
exit 77
