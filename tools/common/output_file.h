/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdio.h>
#include <sys/types.h>

#include <string>

namespace lct {

/*
 * Where a command writes a file, as a Unix tool does:
 *  - "-" is the standard output;
 *  - a path that exists and is not a regular file (a device such as
 *    /dev/null, a FIFO, a socket) is opened and written in place;
 *  - a symbolic link is followed to its final target, which is then
 *    treated as the path itself;
 *  - a regular file, or a new one, appears whole or not at all: it is
 *    written to a temporary file beside it and renamed over it by
 *    commit(), with the mode and owner of the file it replaces. Destroyed
 *    without a commit, the temporary file is removed and the path is left
 *    as it was.
 */
class output_file {
public:
	output_file() = default;
	~output_file();
	output_file(const output_file &) = delete;
	output_file &operator=(const output_file &) = delete;

	/* False with a message in error when the file cannot be opened. */
	bool open(const std::string &path, std::string &error);
	FILE *stream() const { return stream_; }
	/* Flushes, syncs and renames into place; false with a message. */
	bool commit(std::string &error);
	/* The errno of the last failure: EPIPE when a reader has gone. */
	int error_number() const { return errno_; }
	/* The file as messages name it. */
	const std::string &shown() const { return shown_; }

private:
	enum class kind { none, standard_output, in_place, replaced };
	void discard();
	bool fail(std::string &error, const std::string &what, int err);
	kind kind_ = kind::none;
	std::string path_;   /* as given */
	std::string target_; /* what is written or replaced */
	std::string shown_;
	std::string tmp_path_;
	FILE *stream_ = nullptr;
	int errno_ = 0;
};

/* The whole of data as path, through an output_file; err is the errno of a failure. */
bool write_whole_file(const std::string &path, const void *data, size_t size, std::string &error,
		      int *err = nullptr);

} /* namespace lct */
