/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <string>
#include <vector>

#include "check/check_problem.h"
#include "session/session.h"

namespace lct {

/* What check found in a configuration file. */
struct check_result {
	bool accepted = false; /* the library reads the file */
	std::vector<problem> problems;
	std::vector<std::string> notes; /* what is not a problem of the file */
};

/*
 * Reads the configuration file as the library does, on a copy in a new
 * temporary root with the calibration file (where it exists) beside it,
 * and lists every problem: the reader's findings, read on past each
 * refusal with a stand-in for the refused value, and the geometry on an
 * image of `size`. The library's messages must be kept
 * (capture_library_messages). The library's paths are left at the
 * temporary root, which is removed again. False with a message when the
 * copy cannot be made.
 */
bool check_file(const std::string &file, const std::string &calibration, image_size size,
		check_result &result, std::string &error);

} /* namespace lct */
