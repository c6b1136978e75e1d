/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

/*
 * Files at a data path that are not regular files, as an attacker with
 * write access to the directory (or a broken image) could leave them. A
 * reader that blocks on one or reads it whole hangs or grows for ever: the
 * test arms an alarm around such a read, so that a hang ends the test
 * program instead of the run.
 */
namespace lc_test {

enum class special_kind { fifo, dev_zero_link, directory };

struct special_file {
	const char *name;
	special_kind kind;
};

inline const std::vector<special_file> special_files = {
	{"Fifo", special_kind::fifo},
	{"SymlinkToDevZero", special_kind::dev_zero_link},
	{"Directory", special_kind::directory},
};

inline bool make_special_file(const std::string &path, special_kind kind)
{
	g_unlink(path.c_str());
	switch (kind) {
	case special_kind::fifo:
		return mkfifo(path.c_str(), 0644) == 0;
	case special_kind::dev_zero_link:
		return symlink("/dev/zero", path.c_str()) == 0;
	case special_kind::directory:
		return g_mkdir(path.c_str(), 0755) == 0;
	}
	return false;
}

/* Ends the test program with SIGALRM unless disarmed within `seconds`. */
struct hang_guard {
	explicit hang_guard(unsigned seconds = 20) { alarm(seconds); }
	~hang_guard() { alarm(0); }
	hang_guard(const hang_guard &) = delete;
	hang_guard &operator=(const hang_guard &) = delete;
};

} /* namespace lc_test */
