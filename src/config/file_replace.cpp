/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "file_replace.h"

#include <errno.h>
#include <fcntl.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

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

} /* namespace */

bool lc_replace_file(const char *path, const char *data, size_t length, mode_t mode, GError **error)
{
	g_autofree char *tmp = g_strconcat(path, ".XXXXXX", nullptr);
	const int fd = g_mkstemp_full(tmp, O_WRONLY | O_CLOEXEC, 0600);
	if (fd < 0) {
		set_errno_error(error, errno, "create a temporary file for", path);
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
	if (failed) {
		g_unlink(tmp);
		set_errno_error(error, err, failed, path);
		return false;
	}

	sync_directory_of(path);
	return true;
}
