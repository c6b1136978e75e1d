/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "mounts.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <unistd.h>

#include <stdexcept>

namespace lc_test {

namespace {

// Mounts, remounts, fills and detaches small tmpfs file systems in a mount namespace private to
// the process. mounts_unavailable() has to come first and return empty, since it is what enters
// that namespace.
std::string error_text(const char *what)
{
	return std::string(what) + ": " + strerror(errno);
}

} /* namespace */

std::string mounts_unavailable()
{
	// Runs once per process; later calls return the stored answer and do not unshare again.
	static const std::string why = [] {
		if (geteuid() != 0)
			return std::string("needs root to mount a small file system");
		if (unshare(CLONE_NEWNS) != 0)
			return error_text("no mount namespace of its own (unshare)");
		/* Nothing mounted here propagates back to the host. The type
		 * is ignored by these calls; a string keeps valgrind quiet. */
		if (mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0)
			return error_text("cannot make the mounts private");
		return std::string();
	}();
	return why;
}

void mount_tmpfs(const std::string &dir, size_t bytes)
{
	const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
	if (mount("lc-test", dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
		throw std::runtime_error(error_text("mount tmpfs"));
}

void remount_read_only(const std::string &dir, bool read_only)
{
	// Without MS_RDONLY the remount makes the file system writable again.
	const unsigned long flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
	if (mount("none", dir.c_str(), "none", flags, nullptr) != 0)
		throw std::runtime_error(error_text("remount"));
}

void unmount(const std::string &dir)
{
	// Detaches even while files are open. The result is ignored, so a destructor can call this
	// without throwing.
	umount2(dir.c_str(), MNT_DETACH);
}

size_t fill_file_system(const std::string &path)
{
	const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	if (fd < 0)
		throw std::runtime_error(error_text("open filler"));
	static const char block[512] = {};
	size_t total = 0;
	for (;;) {
		const ssize_t n = write(fd, block, sizeof block);
		if (n <= 0)
			break;
		// A short write counts too, and the loop tries again until a write fails.
		total += static_cast<size_t>(n);
	}
	/* Down to the last byte: smaller writes fill the last block. */
	while (write(fd, block, 1) == 1)
		total++;
	// Checked before close(), which may change errno. Any other cause, such as EFBIG, becomes an
	// exception.
	const bool full = errno == ENOSPC;
	close(fd);
	if (!full)
		throw std::runtime_error(error_text("filling stopped without ENOSPC"));
	// The file is left in place, so the space stays taken until the caller deletes it.
	return total;
}

} /* namespace lc_test */
