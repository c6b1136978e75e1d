/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "common/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lct {

namespace {

/* As the kernel allows in one path lookup. */
constexpr int max_links = 40;

/*
 * The final target of path when it is a symbolic link (relative links
 * count from the link's directory), path itself otherwise. The target need
 * not exist: a dangling link makes its target, as the shell's > does.
 */
bool resolve_links(const std::string &path, std::string &target, int &err)
{
	target = path;
	for (int i = 0; i < max_links; i++) {
		struct stat st;
		if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
			return true;
		char buf[PATH_MAX];
		const ssize_t n = readlink(target.c_str(), buf, sizeof(buf) - 1);
		if (n < 0) {
			err = errno;
			return false;
		}
		std::string link(buf, static_cast<size_t>(n));
		if (link.empty() || link[0] != '/') {
			g_autofree char *dir = g_path_get_dirname(target.c_str());
			link = std::string(dir) + "/" + link;
		}
		target = link;
	}
	err = ELOOP;
	return false;
}

} /* namespace */

output_file::~output_file()
{
	discard();
}

void output_file::discard()
{
	if (stream_ && kind_ != kind::standard_output)
		fclose(stream_);
	stream_ = nullptr;
	if (!tmp_path_.empty()) {
		g_unlink(tmp_path_.c_str());
		tmp_path_.clear();
	}
	kind_ = kind::none;
}

bool output_file::fail(std::string &error, const std::string &what, int err)
{
	errno_ = err;
	error = what + ": " + g_strerror(err);
	discard();
	return false;
}

bool output_file::open(const std::string &path, std::string &error)
{
	discard();
	path_ = path;
	target_ = path;
	shown_ = path;
	errno_ = 0;

	if (path == "-") {
		shown_ = "the standard output";
		kind_ = kind::standard_output;
		stream_ = stdout;
		return true;
	}

	struct stat st;
	const bool exists = stat(path.c_str(), &st) == 0;
	if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
		const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
		if (fd < 0)
			return fail(error, path, errno);
		kind_ = kind::in_place;
		stream_ = fdopen(fd, "wb");
		if (!stream_) {
			const int err = errno;
			close(fd);
			return fail(error, path, err);
		}
		return true;
	}
	if (exists && S_ISDIR(st.st_mode))
		return fail(error, path, EISDIR);

	int err = 0;
	if (!resolve_links(path, target_, err))
		return fail(error, path, err);
	shown_ = target_ == path ? path : target_ + " (the target of the link " + path + ")";

	/* The temporary file beside the target, so that the rename stays on
	 * one file system. */
	std::string tmp = target_ + ".XXXXXX";
	const int fd = g_mkstemp_full(tmp.data(), O_WRONLY | O_CLOEXEC, 0600);
	if (fd < 0)
		return fail(error, shown_, errno);
	tmp_path_ = tmp;
	kind_ = kind::replaced;

	if (exists) {
		/* The replacement is the same file to its readers: same owner,
		 * same mode (the owner first, as a change of owner clears the
		 * set-ID bits). */
		if ((st.st_uid != geteuid() || st.st_gid != getegid()) &&
		    fchown(fd, st.st_uid, st.st_gid) != 0) {
			err = errno;
			close(fd);
			return fail(error,
				    shown_ + ": cannot keep its owner " +
					    std::to_string(st.st_uid) + ":" +
					    std::to_string(st.st_gid),
				    err);
		}
		fchmod(fd, st.st_mode & 07777);
	} else {
		/* mkstemp gives 0600; a new file is made as any other would be. */
		const mode_t mask = umask(0);
		umask(mask);
		fchmod(fd, 0666 & ~mask);
	}

	stream_ = fdopen(fd, "wb");
	if (!stream_) {
		err = errno;
		close(fd);
		return fail(error, shown_, err);
	}
	return true;
}

bool output_file::commit(std::string &error)
{
	if (!stream_)
		return fail(error, shown_, EBADF);
	const bool replaced = kind_ == kind::replaced;
	bool ok = fflush(stream_) == 0 && !ferror(stream_) &&
		  (!replaced || fsync(fileno(stream_)) == 0);
	int saved = errno;
	if (kind_ == kind::standard_output) {
		stream_ = nullptr;
		kind_ = kind::none;
		return ok || fail(error, shown_, saved ? saved : EIO);
	}
	if (fclose(stream_) != 0 && ok) {
		ok = false;
		saved = errno;
	}
	stream_ = nullptr;
	if (ok && replaced && g_rename(tmp_path_.c_str(), target_.c_str()) != 0) {
		ok = false;
		saved = errno;
	}
	if (!ok)
		return fail(error, shown_, saved ? saved : EIO);
	tmp_path_.clear();
	kind_ = kind::none;
	return true;
}

bool write_whole_file(const std::string &path, const void *data, size_t size, std::string &error,
		      int *err)
{
	output_file out;
	int failed = 0;
	if (!out.open(path, error)) {
		failed = out.error_number();
	} else if (size > 0 && fwrite(data, 1, size, out.stream()) != size) {
		failed = errno;
		error = out.shown() + ": " + g_strerror(failed);
	} else if (!out.commit(error)) {
		failed = out.error_number();
	}
	if (err)
		*err = failed;
	return failed == 0;
}

} /* namespace lct */
