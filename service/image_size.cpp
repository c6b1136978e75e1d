/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "image_size.h"

#include <glib.h>

#include "lens_correction_programs.h"

namespace lcd {

// Parses the configuration file afresh, derives the largest side from its fraction count and
// compares the larger dimension with it; a failed read also returns a message.
std::string image_size_problem(uint32_t width, uint32_t height)
{
	/* The library exports no getter for the fraction count. */
	g_autoptr(GKeyFile) kf = g_key_file_new();
	g_autoptr(GError) error = nullptr;
	const char *file = lc_path_config_file();
	if (!g_key_file_load_from_file(kf, file, G_KEY_FILE_NONE, &error))
		return std::string("cannot read MathFracBits from ") + file + ": " + error->message;
	const int f = g_key_file_get_integer(kf, "Fixmath", "MathFracBits", &error);
	// Zero is both a valid count and the getter's failure value, so only the error tells them
	// apart.
	if (error)
		return std::string("cannot read MathFracBits from ") + file + ": " + error->message;

	const uint32_t larger = width > height ? width : height;
	// 64-bit because a count of 0 shifts by 31; 16 gives 32767, and counts outside 0 to 30 give 0,
	// refusing any nonzero size.
	const int64_t limit = f >= 0 && f < 31 ? (int64_t{1} << (31 - f)) - 1 : 0;
	if (larger <= limit)
		return "";
	return "image size " + std::to_string(width) + "x" + std::to_string(height) +
	       " is too large for MathFracBits " + std::to_string(f) + ": at most " +
	       std::to_string(limit) + " pixels a side";
}

} /* namespace lcd */
