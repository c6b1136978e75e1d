/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "file_hooks.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <utility>

namespace {

// Records which files went through fsync() and what each rename() was asked to move, under one
// mutex. fsync() sees only a descriptor and rename() only a path, so the two are matched by device
// and inode number. A forced error stays in effect until it is set to 0 or file_hooks_clear()
// runs.
std::mutex hooks_mutex;
std::vector<lc_test::rename_record> renames;
std::set<std::pair<dev_t, ino_t>> flushed;
int rename_error = 0;

} /* namespace */

extern "C" {

int rename(const char *from, const char *to)
{
	struct stat st;
	const bool exists = stat(from, &st) == 0;
	int fail = 0;
	{
		std::lock_guard<std::mutex> lock(hooks_mutex);
		renames.push_back({from, to, exists ? st.st_mode & 07777 : 0,
				   exists && flushed.count({st.st_dev, st.st_ino}) > 0});
		fail = rename_error;
	}
	// The attempt is already recorded, so a rename that is made to fail still appears in
	// file_hooks_renames().
	if (fail) {
		errno = fail;
		return -1;
	}
	// A call to rename() here would come straight back to this function.
	return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

int fsync(int fd)
{
	struct stat st;
	if (fstat(fd, &st) == 0) {
		std::lock_guard<std::mutex> lock(hooks_mutex);
		flushed.insert({st.st_dev, st.st_ino});
	}
	return static_cast<int>(syscall(SYS_fsync, fd));
}

} /* extern "C" */

namespace lc_test {

void file_hooks_clear()
{
	std::lock_guard<std::mutex> lock(hooks_mutex);
	renames.clear();
	flushed.clear();
	rename_error = 0;
}

std::vector<rename_record> file_hooks_renames()
{
	std::lock_guard<std::mutex> lock(hooks_mutex);
	return renames;
}

void file_hooks_fail_renames(int error)
{
	std::lock_guard<std::mutex> lock(hooks_mutex);
	rename_error = error;
}

} /* namespace lc_test */
