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

/*
 * The directory of path, open for two things: an flock that tells the
 * removal of stale temporary files that a save is in progress (each save
 * holds it shared from before it creates its temporary file until after
 * the rename; the removal needs it exclusively), and the fsync that makes
 * the rename durable. -1 when the directory cannot be opened: the save
 * then goes on without either, as it always could.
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

} /* namespace */

void lc_remove_stale_temporaries(const char *path)
{
	const int dir_fd = open_directory_of(path);
	if (dir_fd < 0)
		return;
	/* A save in progress holds the lock shared: its file is not stale,
	 * and the others wait for the next init. */
	if (flock(dir_fd, LOCK_EX | LOCK_NB) != 0) {
		close(dir_fd);
		return;
	}
	g_autofree char *dir_path = g_path_get_dirname(path);
	g_autofree char *base = g_path_get_basename(path);
	g_autoptr(GDir) dir = g_dir_open(dir_path, 0, nullptr);
	while (const char *name = dir ? g_dir_read_name(dir) : nullptr) {
		struct stat st;
		if (!is_temporary_of(name, base) ||
		    fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
			continue;
		if (unlinkat(dir_fd, name, 0) == 0)
			lc_log_info("Removed '%s/%s', left by a save that did not finish", dir_path,
				    name);
	}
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

	const char *failed = nullptr;
	int err = 0;
	if (!write_all(fd, data, length))
		failed = "write";
	else if (fchmod(fd, mode) != 0)
		failed = "set the permissions of";
	else if (fsync(fd) != 0)
		failed = "flush";
	if (failed)
		err = errno;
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
	if (dir_fd >= 0)
		close(dir_fd); /* and the lock with it */
	if (failed) {
		set_errno_error(error, err, failed, path);
		return false;
	}
	return true;
}
