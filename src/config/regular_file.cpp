/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "regular_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens the file, checks its type on the same descriptor, then reads into a growing buffer until
// end of file or one byte past the limit. fd_closer closes the descriptor on every return.
void set_errno_error(GError **error, int err, const char *what, const char *path)
{
	g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(err), "Failed to %s '%s': %s",
		    what, path, g_strerror(err));
}

struct fd_closer {
	int fd;
	~fd_closer()
	{
		if (fd >= 0)
			close(fd);
	}
};

} /* namespace */

char *lc_read_regular_file(const char *path, gsize limit, gsize *length, bool *more, GError **error)
{
	const fd_closer file{open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
	if (file.fd < 0) {
		set_errno_error(error, errno, "open", path);
		return nullptr;
	}
	struct stat st;
	if (fstat(file.fd, &st) != 0) {
		set_errno_error(error, errno, "inspect", path);
		return nullptr;
	}
	if (!S_ISREG(st.st_mode)) {
		g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_INVAL, "'%s' is not a regular file",
			    path);
		return nullptr;
	}

	/* One byte past the limit tells whether the file holds more. The
	 * size fstat gave only sizes the buffer: the file may change. */
	const gsize want = limit + 1;
	// With a 10-byte file and a limit of 100, want is 101 and capacity 11: the spare byte lets the
	// final read return 0 without growing the buffer.
	gsize capacity = st.st_size >= 0 && static_cast<guint64>(st.st_size) < want
				 ? static_cast<gsize>(st.st_size) + 1
				 : want;
	g_autofree char *data = static_cast<char *>(g_malloc(capacity + 1));
	gsize got = 0;
	while (got < want) {
		if (got == capacity) {
			// Comparing with want / 2 keeps the doubling from passing want or overflowing.
			capacity = capacity > want / 2 ? want : capacity * 2;
			data = static_cast<char *>(g_realloc(data, capacity + 1));
		}
		const ssize_t n = read(file.fd, data + got, capacity - got);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) {
			set_errno_error(error, errno, "read", path);
			return nullptr;
		}
		if (n == 0)
			break;
		got += static_cast<gsize>(n);
	}
	*more = got > limit;
	*length = *more ? limit : got;
	// If the file holds more, the NUL replaces the extra byte read.
	data[*length] = '\0';
	return static_cast<char *>(g_steal_pointer(&data));
}
