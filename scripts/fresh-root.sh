# Sourced by the scripts that check the build on a fresh Debian 12 root:
#   make_root DIR [PACKAGE...]   a minimal root (apt and the essential
#                                packages) with PACKAGE... installed
#   in_root DIR COMMAND          COMMAND by sh as root inside DIR, in private
#                                mount and process namespaces
# Needs root and mmdebstrap (scripts/install-deps --deb). Nothing is cached:
# each root comes from Debian's packages as a new machine would have them.

make_root() {
	dir=$1
	shift
	include=$(echo "$@" | tr ' ' ,)
	log=$(mktemp)
	if ! mmdebstrap --variant=apt ${include:+--include="$include"} bookworm "$dir" \
		>"$log" 2>&1; then
		tail -n 30 "$log"
		rm -f "$log"
		echo "mmdebstrap failed" >&2
		return 1
	fi
	rm -f "$log"
	# Packages installed later start no services inside the root.
	printf '#!/bin/sh\nexit 101\n' >"$dir/usr/sbin/policy-rc.d"
	chmod 755 "$dir/usr/sbin/policy-rc.d"
}

in_root() {
	dir=$1
	shift
	# "/" is no mount point where this runs in a chroot itself: then the
	# root's own mount is made private instead.
	unshare -m --propagation unchanged -p -f sh -c '
		mount --make-rprivate / 2>/dev/null || true
		mount --rbind "$1" "$1"
		mount --make-rprivate "$1"
		mount -t proc proc "$1/proc"
		mount --rbind /dev "$1/dev"
		mount -t tmpfs tmpfs "$1/tmp"
		exec chroot "$1" /usr/bin/env -i HOME=/root LANG=C.UTF-8 \
			PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
			DEBIAN_FRONTEND=noninteractive sh -euc "$2"' sh "$dir" "$*"
}

# copy_tree DIR: the tracked and the new files of the working tree into DIR.
copy_tree() {
	mkdir -p "$1"
	git ls-files -z --cached --others --exclude-standard |
		tar --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -xf - -C "$1"
}
