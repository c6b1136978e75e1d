/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Writes a file so that its path shows either the old content or the complete new one. open
// creates a temporary file beside the target, the caller writes to the stream, and commit flushes
// it to disk and renames it into place. Any exit without a successful commit ends in discard,
// which removes the temporary file.
output_file::~output_file()
{
	discard();
}

void output_file::discard()
{
	if (stream_) {
		fclose(stream_);
		stream_ = nullptr;
	}
	if (!tmp_path_.empty()) {
		g_unlink(tmp_path_.c_str());
		tmp_path_.clear();
	}
}

bool output_file::open(const std::string &path, std::string &error)
{
	discard();
	path_ = path;
	// Same directory as the target, because a rename cannot cross file systems.
	std::string tmp = path + ".XXXXXX";
	const int fd = g_mkstemp_full(tmp.data(), O_WRONLY, 0600);
	if (fd < 0) {
		error = path + ": " + g_strerror(errno);
		return false;
	}
	tmp_path_ = tmp;

	/* mkstemp gives 0600; a new file is made as any other would be. */
	const mode_t mask = umask(0);
	// umask can only be read by setting it, so it is restored at once. A mask of 022 gives mode
	// 0644.
	umask(mask);
	fchmod(fd, 0666 & ~mask);

	stream_ = fdopen(fd, "wb");
	if (!stream_) {
		error = path + ": " + g_strerror(errno);
		// Without a stream, discard has nothing to close, so the descriptor is closed here.
		close(fd);
		discard();
		return false;
	}
	return true;
}

bool output_file::commit(std::string &error)
{
	if (!stream_) {
		error = path_ + ": not open";
		return false;
	}
	bool ok = fflush(stream_) == 0 && !ferror(stream_) && fsync(fileno(stream_)) == 0;
	// Kept now, since fclose may change errno.
	int saved = errno;
	if (fclose(stream_) != 0 && ok) {
		ok = false;
		saved = errno;
	}
	// fclose ends the stream even when it fails, so discard must not close it again.
	stream_ = nullptr;
	if (ok && g_rename(tmp_path_.c_str(), path_.c_str()) != 0) {
		ok = false;
		saved = errno;
	}
	if (!ok) {
		error = path_ + ": " + g_strerror(saved);
		discard();
		return false;
	}
	tmp_path_.clear();
	return true;
}

bool write_whole_file(const std::string &path, const void *data, size_t size, std::string &error)
{
	output_file out;
	if (!out.open(path, error))
		return false;
	if (size > 0 && fwrite(data, 1, size, out.stream()) != size) {
		error = path + ": " + g_strerror(errno);
		return false;
	}
	return out.commit(error);
}
