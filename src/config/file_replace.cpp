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

/* Makes the rename itself durable; a failure here loses nothing that is
 * not already on disk, so it is not reported. */
void sync_directory_of(const char *path)
{
	g_autofree char *dir = g_path_get_dirname(path);
	const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0)
		return;
	fsync(fd);
	close(fd);
}

/*
 * Creates the temporary file and locks it, so that the removal of stale
 * ones passes it by. A removal may take the name between the creation and
 * the lock: then the file has no name any more, and another is made.
 * -1 with errno on failure.
 */
int create_locked_temporary(char *tmp, const char *path)
{
	for (;;) {
		g_autofree char *name = g_strconcat(path, ".XXXXXX", nullptr);
		const int fd = g_mkstemp_full(name, O_WRONLY | O_CLOEXEC, 0600);
		if (fd < 0)
			return -1;
		struct stat st;
		if (flock(fd, LOCK_EX) != 0 || fstat(fd, &st) != 0) {
			const int err = errno;
			close(fd);
			g_unlink(name);
			errno = err;
			return -1;
		}
		if (st.st_nlink > 0) {
			memcpy(tmp, name, strlen(name) + 1);
			return fd;
		}
		close(fd);
	}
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
	g_autofree char *dir_path = g_path_get_dirname(path);
	g_autofree char *base = g_path_get_basename(path);
	g_autoptr(GDir) dir = g_dir_open(dir_path, 0, nullptr);
	if (!dir)
		return;
	while (const char *name = g_dir_read_name(dir)) {
		if (!is_temporary_of(name, base))
			continue;
		g_autofree char *file = g_build_filename(dir_path, name, nullptr);
		const int fd = open(file, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
		if (fd < 0)
			continue;
		struct stat st;
		/* Held by a writer that is still saving, or not a file of ours. */
		if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
		    flock(fd, LOCK_EX | LOCK_NB) != 0) {
			close(fd);
			continue;
		}
		if (g_unlink(file) == 0)
			lc_log_info("Removed '%s', left by a save that did not finish", file);
		close(fd);
	}
}

bool lc_replace_file(const char *path, const char *data, size_t length, mode_t mode, GError **error)
{
	g_autofree char *tmp = g_strconcat(path, ".XXXXXX", nullptr);
	const int fd = create_locked_temporary(tmp, path);
	if (fd < 0) {
		set_errno_error(error, errno, "create a temporary file for", path);
		return false;
	}
	/* The lock lasts until the rename: it belongs to the open file, which
	 * this second descriptor keeps open after fd is closed. */
	const int lock = dup(fd);
	if (lock < 0) {
		const int err = errno;
		close(fd);
		g_unlink(tmp);
		set_errno_error(error, err, "lock the temporary file for", path);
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
	close(lock);
	if (failed) {
		set_errno_error(error, err, failed, path);
		return false;
	}

	sync_directory_of(path);
	return true;
}
