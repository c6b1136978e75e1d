/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "session.h"

#include <glib.h>
#include <math.h>
#include <stdio.h>
#include <syslog.h>

#include "core/log.h"
#include "core/paths.h"
#include "lens_correction.h"
#include "text_output.h"
#include "tool_error.h"

namespace {

// Opens the correction library for one command and holds what the command needs from it: its log
// messages, the fraction counts, the image size and the automatic coefficients. The message list,
// the verbose flag and the pointer to the private copy are shared by the whole file, because the
// log receiver is a plain function without an object. A session sets them up before the library
// starts; the image size and coefficients are set on the running library afterwards.
std::vector<library_message> messages;
bool show_messages = false;
const private_root *active_copy = nullptr;

// Paths are translated before anything is stored or printed, so the syslog, stderr and the kept
// list name the camera's files. The text is moved into the list last, as the earlier steps still
// read it.
void keep_message(int priority, const char *message, void *)
{
	std::string text = shown_paths(message);
	while (!text.empty() && text.back() == '\n')
		text.pop_back();
	syslog(priority, "%s", text.c_str());
	if (show_messages)
		fprintf(stderr, "lens-correction-tool: library: %s\n", printable(text).c_str());
	messages.push_back({priority, std::move(text)});
}

int32_t read_integer(GKeyFile *kf, const char *group, const char *key)
{
	g_autoptr(GError) error = nullptr;
	// GLib returns 0 for a missing or malformed key, which is also a valid count, so the error and
	// not the value decides.
	const int v = g_key_file_get_integer(kf, group, key, &error);
	if (error)
		failure(std::string("cannot read ") + group + "/" + key + " of " +
			shown_paths(lc_path_config_file()) + ": " + error->message);
	return v;
}

} /* namespace */

std::string shown_paths(const std::string &text)
{
	return active_copy ? active_copy->shown(text) : text;
}

void capture_library_messages(bool verbose)
{
	show_messages = verbose;
	lc_log_set_receiver(keep_message, nullptr);
}

const std::vector<library_message> &library_messages()
{
	return messages;
}

std::string library_errors_since(size_t mark)
{
	std::string joined;
	for (size_t i = mark; i < messages.size(); i++) {
		// Syslog priorities fall as severity rises: LOG_ERR (3) and LOG_WARNING (4) are joined,
		// LOG_NOTICE (5) and above are skipped.
		if (messages[i].priority > LOG_WARNING)
			continue;
		if (!joined.empty())
			joined += "; ";
		joined += messages[i].text;
	}
	return joined;
}

void apply_root(const parsed_args &args)
{
	const std::string *root = args.value("root");
	if (!root)
		return;
	if (root->empty() || !g_file_test(root->c_str(), G_FILE_TEST_IS_DIR))
		failure("--root " + *root + ": not a directory");
	lc_paths_set_root(root->c_str());
}

library_session::library_session(const parsed_args &args, root_access access)
{
	capture_library_messages(args.has("verbose"));
	apply_root(args);
	config_path_ = lc_path_config_file();
	// Must be asked before the private copy and the initialisation, since either may put a default
	// configuration in place. The answer chooses between the two failure messages below.
	const bool existed = g_file_test(lc_path_config_file(), G_FILE_TEST_EXISTS);
	if (access == root_access::read_only) {
		copy_.enter();
		active_copy = &copy_;
	}

	const size_t mark = library_messages().size();
	if (lens_correction_init() != 0) {
		// A constructor that throws never reaches its destructor, yet copy_ is still destroyed, so
		// the pointer to it is cleared on each failing path. The messages joined next were already
		// translated when they were kept.
		active_copy = nullptr;
		const std::string why = library_errors_since(mark);
		if (!existed)
			failure("no configuration at " + config_path_ +
				" and no default could be provisioned" +
				(why.empty() ? "" : " (" + why + ")"));
		failure("the library refuses the configuration " + config_path_ +
			(why.empty() ? "" : " (" + why + ")") + "; 'check' lists its problems");
	}

	g_autoptr(GKeyFile) kf = g_key_file_new();
	g_autoptr(GError) error = nullptr;
	// In a read-only session this path now points into the copy, so the file read is the one the
	// library was started on; errors name config_path_ instead.
	if (!g_key_file_load_from_file(kf, lc_path_config_file(), G_KEY_FILE_NONE, &error)) {
		lens_correction_free();
		active_copy = nullptr;
		failure("cannot read " + config_path_ + ": " + error->message);
	}
	// read_integer throws when a key is unusable; the library is already initialised and must be
	// released here before the exception goes on.
	try {
		format_.math_frac_bits = read_integer(kf, "Fixmath", "MathFracBits");
		format_.hw_frac_bits = read_integer(kf, "Fixmath", "HWFracBits");
	} catch (...) {
		lens_correction_free();
		active_copy = nullptr;
		throw;
	}
}

library_session::~library_session()
{
	// Messages logged during the release still get their paths translated, as the pointer is
	// cleared only afterwards and copy_ is destroyed after this body.
	lens_correction_free();
	active_copy = nullptr;
}

// Each side falls back by itself: --width 640 with a fallback of 1920x1080 gives 640x1080.
image_size size_arguments(const parsed_args &args, image_size fallback)
{
	image_size size = fallback;
	if (const std::string *w = args.value("width"))
		size.width = static_cast<uint32_t>(int_argument("--width", *w, 1, max_image_side));
	if (const std::string *h = args.value("height"))
		size.height =
			static_cast<uint32_t>(int_argument("--height", *h, 1, max_image_side));
	return size;
}

void set_image_size(const library_session &session, image_size size)
{
	const int32_t f = session.format().math_frac_bits;
	const uint32_t larger = size.width > size.height ? size.width : size.height;
	const std::string shown = std::to_string(size.width) + "x" + std::to_string(size.height);
	/* An image read from a file is not limited by --width and --height. */
	if (larger > max_image_side)
		usage_error("image size " + shown + " is too large: at most " +
			    std::to_string(max_image_side) + " pixels a side");
	/* Pixel positions are fixed-point values with f fraction bits. */
	const int64_t limit = f >= 0 && f < 31 ? (int64_t{1} << (31 - f)) - 1 : 0;
	// With 16 fraction bits the limit is 2^15 - 1 = 32767, with 20 it is 2^11 - 1 = 2047, so a
	// side of 2048 is refused. A count outside 0 to 30 gives a limit of 0, which refuses every
	// size from one pixel up.
	if (larger > limit)
		usage_error("image size " + shown + " is too large for MathFracBits " +
			    std::to_string(f) + ": at most " + std::to_string(limit) +
			    " pixels a side");
	lens_correction_init_table(size.width, size.height);
}

void apply_automatic_coefficients(const parsed_args &args)
{
	const std::string *list = args.value("automatic");
	if (!list)
		return;
	std::vector<double> values;
	g_auto(GStrv) parts = g_strsplit(list->c_str(), ",", -1);
	for (char **p = parts; *p; p++)
		values.push_back(double_argument("--automatic", *p));
	const uint32_t n = lens_correction_get_number_coefficients();
	if (values.empty() || values.size() > n)
		usage_error("--automatic: give 1 to " + std::to_string(n) +
			    " values, separated by commas");

	// The values are positional: index 0 takes the first entry, which is c1.
	std::vector<uint32_t> indices(values.size());
	for (uint32_t i = 0; i < indices.size(); i++)
		indices[i] = i;
	std::vector<double> taken(values.size());
	if (lens_correction_set_auto_coefficients(static_cast<uint32_t>(values.size()),
						  indices.data(), values.data()) != 0 ||
	    lens_correction_get_auto_coefficients(static_cast<uint32_t>(values.size()), nullptr,
						  taken.data()) != 0)
		failure("--automatic: the library does not take the coefficients");
	// Reading the values back shows what the library kept. A difference up to 1e-4 passes as
	// rounding; a larger one is reported, and the run goes on with the library's value.
	for (size_t i = 0; i < values.size(); i++)
		if (taken[i] != values[i] && fabs(taken[i] - values[i]) > 1e-4)
			fprintf(stderr,
				"lens-correction-tool: --automatic: c%zu = %s is read-only or out "
				"of range; it stays %s\n",
				i + 1, format_double(values[i]).c_str(),
				format_double(taken[i]).c_str());
}
