/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

/*
 * The test program that links file_hooks.cpp replaces rename() and fsync():
 * both still do their work, and each rename records what the file being
 * renamed looked like at that moment, so that a test can see whether the
 * library's new file reached the disk, and with which mode, before it was
 * put in place. A rename can also be made to fail.
 */
namespace lc_test {

struct rename_record {
	std::string from;
	std::string to;
	mode_t mode;  /* permission bits of `from` just before the rename */
	bool flushed; /* `from` went through fsync() before the rename */
};

void file_hooks_clear();
std::vector<rename_record> file_hooks_renames();
/* The next renames fail with this errno (0: they work again). */
void file_hooks_fail_renames(int error);

} /* namespace lc_test */
