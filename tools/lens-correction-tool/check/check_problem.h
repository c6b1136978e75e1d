/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <string>
#include <vector>

#include "session/session.h"

namespace lct {

/* One finding of `check`: where, what is wrong, and what the library does. */
struct problem {
	std::string group;
	std::string key;
	std::string what;
	std::string action; /* what the library does */
	bool refuses;
	std::string message;	    /* the library's own words */
	bool after_refusal = false; /* found by reading on past a refusal */
	std::string value = "";	    /* as written in the file */
	bool missing_group = false; /* a key whose whole group is missing */
	bool warning = false;	    /* the file works, but not as it reads */
};

/*
 * The geometry of a configuration the library has just read (its state
 * is set up): what the reader takes without a word but bends or breaks the
 * correction on an image of `size`, and keys and groups the reader does
 * not know. file is the copy the library read.
 */
void check_geometry(const std::string &file, image_size size, std::vector<problem> &out);

/* The tool's wording for what it knows better than the reader's message
 * (counts), and runs of missing coefficient keys and groups as one each. */
void word_problems(const std::string &file, std::vector<problem> &problems);

} /* namespace lct */
