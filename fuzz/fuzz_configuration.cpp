/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The whole configuration read from arbitrary file contents, then a write
 * and a re-read: whenever the first read succeeds, the file it writes must
 * read again with 0 and give exactly the same library state.
 */
#include <glib.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <iostream>
#include <string>

#include "fuzz_root.h"
#include "fuzz_target.h"
#include "lens_correction.h"
#include "state_snapshot.h"

#include "config/config.h"
#include "core/state.h"

using lc_test::read_result;
using lc_test::snapshot_library_state;
using lc_test::state_snapshot;

namespace {

/*
 * Counts beyond this are not explored: every coefficient and device key is
 * looked up (and a missing one logged) one by one, so such a file takes
 * time and memory in proportion to its count, by design.
 */
constexpr int64_t max_count = 4096;

/* True when a count key of the file is beyond what this target explores. */
bool count_too_large(const uint8_t *data, size_t size)
{
	g_autoptr(GKeyFile) k = g_key_file_new();
	if (!g_key_file_load_from_data(k, reinterpret_cast<const char *>(data), size,
				       G_KEY_FILE_NONE, nullptr))
		return false;
	const char *const counts[][2] = {{"Coefficients", "NbrCoeffs"}, {"Camera", "NbrDevices"}};
	for (const auto &c : counts) {
		g_autofree char *v = g_key_file_get_value(k, c[0], c[1], nullptr);
		if (v && g_ascii_strtoll(v, nullptr, 10) > max_count)
			return true;
	}
	return false;
}

/*
 * True when GLib saves the file it loaded as text that it loads as
 * another file. A value whose line ends in a lone carriage return at the
 * end of the input ("Max=8\r" without a newline) loads with the '\r' and
 * does not parse as a number; GLib saves it as "Max=8\r\n", which loads
 * as 8. Such a file changes under any program that saves it through GLib,
 * whatever the library does, so it is outside what this target checks.
 */
bool glib_changes_it(const uint8_t *data, size_t size)
{
	g_autoptr(GKeyFile) first = g_key_file_new();
	if (!g_key_file_load_from_data(first, reinterpret_cast<const char *>(data), size,
				       G_KEY_FILE_KEEP_COMMENTS, nullptr))
		return false;
	gsize first_length = 0;
	g_autofree char *first_text = g_key_file_to_data(first, &first_length, nullptr);
	g_autoptr(GKeyFile) second = g_key_file_new();
	if (!g_key_file_load_from_data(second, first_text, first_length, G_KEY_FILE_KEEP_COMMENTS,
				       nullptr))
		return true;
	gsize second_length = 0;
	g_autofree char *second_text = g_key_file_to_data(second, &second_length, nullptr);
	return first_length != second_length || memcmp(first_text, second_text, first_length) != 0;
}

void fail(const char *what)
{
	fprintf(stderr, "fuzz_configuration: %s\n", what);
	abort();
}

} /* namespace */

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	const lc_test::temp_root &root = fuzz_root();
	/* Used when the file has no optical-axis group: 960, 540, 800. */
	const int32_t axis[3] = {960, 540, 800};
	root.write(lc_test::temp_root::calibration_file,
		   std::string(reinterpret_cast<const char *>(axis), sizeof axis));
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (count_too_large(data, size) || glib_changes_it(data, size))
		return -1;
	const lc_test::temp_root &root = fuzz_root();
	root.write(lc_test::temp_root::config_file,
		   std::string(reinterpret_cast<const char *>(data), size));

	/* Each input as in a fresh process: a read keeps some fields when
	 * their group is absent (the write-only flag of the optical axis, for
	 * one), and a value left by the previous input would differ from
	 * what the re-read of the written file gives. The camera block query
	 * answers without the bus. */
	library_state = lc_library_state{};
	library_state.force_bdc_off = 1;
	if (lens_correction_init() == 0) {
		const state_snapshot first = read_result(snapshot_library_state());
		if (write_configuration_file() != 0)
			fail("a configuration that was read cannot be written");
		if (lens_correction_update() != 0)
			fail("the written configuration does not read again");
		const state_snapshot again = read_result(snapshot_library_state());
		if (!(again == first)) {
			std::cerr << "first read:  " << first << "\nread again: " << again << "\n";
			fail("the written configuration reads as another state");
		}
	}
	lens_correction_free();
	return 0;
}
