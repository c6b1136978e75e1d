/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

/*
 * Digests of everything the geometry computes, for a fixed set of camera
 * configurations. The same digests are kept in digests.txt and checked on
 * every machine the library is built for, so x86-64 and the camera's
 * 32-bit ARM must agree bit for bit.
 */
namespace lc_target {

struct geometry_case {
	const char *name;
	unsigned width, height;
	int math_frac_bits, hw_frac_bits;
	int axis_x, axis_y, axis_r;
	int mode;
	double alignment;
	double manual[4];
	double automatic[4];
};

extern const std::vector<geometry_case> &geometry_cases();
/* For gtest, which would otherwise print the record's bytes. */
void PrintTo(const geometry_case &c, std::ostream *os);

/* What one case produced, digest by digest: "table", "points", "fov",
 * "crop_factor", each the hex SHA-256 of its little-endian bytes. */
using case_digests = std::map<std::string, std::string>;

/*
 * Configures the library for the case (a configuration file in a fresh
 * temporary root, lens_correction_init, the image size, the automatic
 * coefficients) and computes every result. Needs the test bus set up by
 * the caller. Throws std::runtime_error when the library refuses the
 * configuration.
 */
case_digests compute_digests(const geometry_case &c);

/* digests.txt: "name kind sha256" lines, '#' comments. */
std::map<std::string, case_digests> read_digest_file(const std::string &path);
std::string format_digest_lines(const std::string &name, const case_digests &d);

} /* namespace lc_target */
