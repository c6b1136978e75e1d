/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "file_replace.h"

#include <errno.h>
#include <fcntl.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/log.h"

namespace {

void set_errno_error(GError **error, int err, const char *what, const char *path)
{
	g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(err), "Failed to %s '%s': %s",
		    what, path, g_strerror(err));
}

bool write_all(int fd, const char *data, size_t length)
{
	while (length > 0) {
		const ssize_t n = write(fd, data, length);
		if (n < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		data += n;
		length -= static_cast<size_t>(n);
	}
	return true;
}

/* Writes data to fd, sets its mode and flushes it: null, or the step that
 * failed, with errno saying why. */
const char *fill(int fd, const char *data, size_t length, mode_t mode)
{
	if (!write_all(fd, data, length))
		return "write";
	if (fchmod(fd, mode) != 0)
		return "set the permissions of";
	if (fsync(fd) != 0)
		return "flush";
	return nullptr;
}

/*
 * How a save tells a sweep that its temporary file is in use, with flock()
 * locks, which the kernel drops when their holder dies:
 *  - the save holds its temporary file locked exclusively from just after
 *    creating it until after the rename (or its removal);
 *  - it holds the directory locked shared from before it creates the file
 *    until it holds the file's lock, and the sweep holds the directory
 *    exclusively, so that it never finds a file whose lock is yet to come.
 * A temporary file that a sweep can lock therefore has no live writer: its
 * writer was killed, and it is removed. The directory is open also for the
 * fsync that makes the rename durable. -1 when it cannot be opened: the
 * save then goes on without either, as it always could.
 */
int open_directory_of(const char *path)
{
	g_autofree char *dir = g_path_get_dirname(path);
	return open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

/* Whether name is "<base>.XXXXXX", the writer's own naming. */
bool is_temporary_of(const char *name, const char *base)
{
	const size_t n = strlen(base);
	if (strncmp(name, base, n) != 0 || name[n] != '.' || strlen(name + n + 1) != 6)
		return false;
	for (const char *c = name + n + 1; *c; c++) {
		if (!g_ascii_isalnum(*c))
			return false;
	}
	return true;
}

/* Whether the regular file name in dir_fd could be locked: nobody is
 * writing it. The lock goes with the descriptor in *fd, which the caller
 * closes after the removal. */
bool unused_temporary(int dir_fd, const char *name, int *fd)
{
	struct stat st;
	if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
		return false;
	*fd = openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	if (*fd < 0)
		return false; /* another user's, say: left to a process that may open it */
	struct stat opened;
	return fstat(*fd, &opened) == 0 && opened.st_dev == st.st_dev &&
	       opened.st_ino == st.st_ino && flock(*fd, LOCK_EX | LOCK_NB) == 0;
}

/* Removes the temporary files of path that no save is writing; dir_fd is
 * the directory of path. */
void sweep(int dir_fd, const char *path)
{
	/* A save creating its file holds the directory shared: next time. */
	if (flock(dir_fd, LOCK_EX | LOCK_NB) != 0)
		return;
	g_autofree char *dir_path = g_path_get_dirname(path);
	g_autofree char *base = g_path_get_basename(path);
	g_autoptr(GDir) dir = g_dir_open(dir_path, 0, nullptr);
	while (const char *name = dir ? g_dir_read_name(dir) : nullptr) {
		int fd = -1;
		if (is_temporary_of(name, base) && unused_temporary(dir_fd, name, &fd) &&
		    unlinkat(dir_fd, name, 0) == 0)
			lc_log_info("Removed '%s/%s', left by a save that did not finish", dir_path,
				    name);
		if (fd >= 0)
			close(fd);
	}
	flock(dir_fd, LOCK_UN);
}

} /* namespace */

void lc_remove_stale_temporaries(const char *path)
{
	const int dir_fd = open_directory_of(path);
	if (dir_fd < 0)
		return;
	sweep(dir_fd, path);
	close(dir_fd);
}

bool lc_replace_file(const char *path, const char *data, size_t length, mode_t mode, GError **error)
{
	const int dir_fd = open_directory_of(path);
	if (dir_fd >= 0)
		flock(dir_fd, LOCK_SH);

	g_autofree char *tmp = g_strconcat(path, ".XXXXXX", nullptr);
	const int fd = g_mkstemp_full(tmp, O_WRONLY | O_CLOEXEC, 0600);
	if (fd < 0) {
		const int err = errno;
		if (dir_fd >= 0)
			close(dir_fd);
		set_errno_error(error, err, "create a temporary file for", path);
		return false;
	}
	/* The file's lock lives on in a second descriptor, past the close
	 * that reports a failed write and until after the rename. Without it
	 * the directory stays locked until then instead, which also keeps
	 * sweeps away. */
	const int lock_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
	if (lock_fd >= 0 && flock(lock_fd, LOCK_EX) == 0 && dir_fd >= 0)
		flock(dir_fd, LOCK_UN);

	const char *failed = fill(fd, data, length, mode);
	int err = failed ? errno : 0;
	if (close(fd) != 0 && !failed) {
		failed = "close";
		err = errno;
	}
	if (!failed && rename(tmp, path) != 0) {
		failed = "rename the temporary file to";
		err = errno;
	}
	if (failed)
		g_unlink(tmp);
	/* Makes the rename itself durable; a failure here loses nothing that
	 * is not already on disk, so it is not reported. */
	else if (dir_fd >= 0)
		fsync(dir_fd);
	if (lock_fd >= 0)
		close(lock_fd);

	/* What killed saves left goes with the next save, also with a failed
	 * one: on a full file system their room is wanted most. */
	if (dir_fd >= 0) {
		sweep(dir_fd, path);
		close(dir_fd);
	}
	if (failed) {
		set_errno_error(error, err, failed, path);
		return false;
	}
	return true;
}
