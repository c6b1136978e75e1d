/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <stdio.h>

#include <string>

/*
 * A file that appears whole or not at all: written to a temporary file
 * beside its path and renamed over it by commit(). Destroyed without a
 * commit, the temporary file is removed and the path is left as it was.
 */
class output_file {
public:
	output_file() = default;
	~output_file();
	output_file(const output_file &) = delete;
	output_file &operator=(const output_file &) = delete;

	/* False with a message in error when the temporary file cannot be made. */
	bool open(const std::string &path, std::string &error);
	FILE *stream() const { return stream_; }
	/* Flushes, syncs and renames into place; false with a message. */
	bool commit(std::string &error);

private:
	void discard();
	std::string path_;
	std::string tmp_path_;
	FILE *stream_ = nullptr;
};

/* The whole of data as path, through an output_file. */
bool write_whole_file(const std::string &path, const void *data, size_t size, std::string &error);
