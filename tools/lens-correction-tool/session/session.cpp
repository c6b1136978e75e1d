/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "session/session.h"

#include <glib.h>
#include <math.h>
#include <stdio.h>
#include <syslog.h>

#include "cli/tool_error.h"
#include "common/text_output.h"
#include "lens_correction.h"
#include "lens_correction_programs.h"
#include "session/config_screen.h"

namespace lct {

namespace {

std::vector<library_message> messages;
bool show_messages = false;
const private_root *active_copy = nullptr;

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

/*
 * The automatic coefficients as the camera's service starts them
 * (service/automatic_coefficients.cpp): each at its default, read-only ones
 * included, in memory only. The library starts them at 0, so a read-only
 * c1 (P(0) = 1) would map every pixel to the axis in mode 2. The manual
 * values stay exactly as the library read them, also one outside its
 * limits or a read-only one away from its default: the camera computes
 * with those.
 */
void seed_automatic_coefficients()
{
	if (lc_settings_seed_automatic() != 0)
		failure("the library does not take the automatic coefficients' defaults");
}

/* The size and counts the library refuses, said once each and before it
 * reads (a count of 100000000 was once minutes of work). */
void refuse_what_the_library_refuses(const std::string &path)
{
	const std::string big = oversized_configuration(path);
	if (!big.empty())
		failure("the library refuses the configuration: " + big);
	std::string why;
	for (const screen_problem &p : count_problems(path))
		why += (why.empty() ? "" : "; ") + p.what;
	if (!why.empty())
		failure("the library refuses the configuration " + path + ": " + why);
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
	const bool existed = g_file_test(lc_path_config_file(), G_FILE_TEST_EXISTS);
	if (existed)
		refuse_what_the_library_refuses(config_path_);
	if (access == root_access::read_only) {
		std::string why;
		if (!copy_.enter(why))
			failure(why);
		active_copy = &copy_;
	}

	const size_t mark = library_messages().size();
	if (lens_correction_init() != 0) {
		active_copy = nullptr;
		const std::string why = library_errors_since(mark);
		if (!existed)
			failure("no configuration at " + config_path_ +
				" and no default could be provisioned" +
				(why.empty() ? "" : " (" + why + ")"));
		failure("the library refuses the configuration " + config_path_ +
			(why.empty() ? "" : " (" + why + ")") + "; 'check' lists its problems");
	}

	const lc_held_state held = lc_get_held_state();
	format_ = {held.math_frac_bits, held.hw_frac_bits};
	seed_automatic_coefficients();
}

library_session::~library_session()
{
	lens_correction_free();
	active_copy = nullptr;
}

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

void refuse_image_size(image_size size, std::string message)
{
	if (size.from_input)
		failure(std::move(message));
	usage_error(std::move(message));
}

void set_image_size(const library_session &session, image_size size)
{
	const int32_t f = session.format().math_frac_bits;
	const uint32_t larger = size.width > size.height ? size.width : size.height;
	const std::string shown = std::to_string(size.width) + "x" + std::to_string(size.height);
	/* An image read from a file is not limited by --width and --height. */
	if (larger > max_image_side)
		refuse_image_size(size, "image size " + shown + " is too large: at most " +
						std::to_string(max_image_side) + " pixels a side");
	/* Every calculation divides by half the smaller side, which the library
	 * wants above one pixel. */
	const uint32_t smaller = size.width < size.height ? size.width : size.height;
	if (smaller < min_image_side)
		refuse_image_size(
			size,
			"image size " + shown + " is too small: each side needs at least " +
				std::to_string(min_image_side) +
				" pixels, as the correction divides by half the smaller side");
	/* Pixel positions are fixed-point values with f fraction bits. */
	const int64_t limit = f >= 0 && f < 31 ? (int64_t{1} << (31 - f)) - 1 : 0;
	if (larger > limit)
		/* The daemon says the same of its own --width and --height. */
		refuse_image_size(size, "image size " + shown + " is too large for MathFracBits " +
						std::to_string(f) + ": at most " +
						std::to_string(limit) +
						(limit == 1 ? " pixel" : " pixels") + " a side");
	lens_correction_init_table(size.width, size.height);
}

void apply_automatic_coefficients(const library_session &session, const parsed_args &args)
{
	const std::string *list = args.value("automatic");
	if (!list)
		return;
	const uint32_t n = lens_correction_get_number_coefficients();
	/* An empty entry keeps that coefficient's default: ",0,-0.05" sets c2 and c3. */
	std::vector<uint32_t> indices;
	std::vector<double> values;
	g_auto(GStrv) parts = g_strsplit(list->c_str(), ",", -1);
	const uint32_t given = g_strv_length(parts);
	if (given == 0 || given > n)
		usage_error("--automatic: give 1 to " + std::to_string(n) +
			    " values, separated by commas (an empty one keeps the default)");
	for (uint32_t i = 0; i < given; i++) {
		if (parts[i][0] == '\0')
			continue;
		indices.push_back(i);
		values.push_back(
			double_argument("--automatic c" + std::to_string(i + 1), parts[i]));
	}
	if (indices.empty())
		return;

	std::vector<lens_correction_coefficient_control_data> control(n);
	const auto count = static_cast<uint32_t>(indices.size());
	std::vector<double> taken(count);
	if (lens_correction_get_coefficient_control_data(control.data(), n) != 0 ||
	    lens_correction_set_auto_coefficients(count, indices.data(), values.data()) != 0 ||
	    lens_correction_get_auto_coefficients(count, indices.data(), taken.data()) != 0)
		failure("--automatic: the library does not take the coefficients");
	/* A value is taken to the nearest fixed-point step. */
	const double step = ldexp(1.0, -session.format().math_frac_bits);
	for (uint32_t k = 0; k < count; k++) {
		if (fabs(taken[k] - values[k]) <= step / 2)
			continue;
		const lens_correction_coefficient_control_data &c = control[indices[k]];
		const std::string why = c.read_only ? "is read-only"
						    : "is outside " + format_double(c.min_value) +
							      ".." + format_double(c.max_value);
		fprintf(stderr, "lens-correction-tool: --automatic: c%u = %s %s; it stays %s\n",
			indices[k] + 1, format_double(values[k]).c_str(), why.c_str(),
			format_double(taken[k]).c_str());
	}
}

std::vector<coefficient_view> read_coefficients()
{
	const uint32_t n = lens_correction_get_number_coefficients();
	std::vector<coefficient_view> out(n);
	if (n == 0)
		return out;
	std::vector<double> values(n);
	std::vector<double> automatic(n);
	/* A record the library has no control data for stays as filled here. */
	constexpr int32_t no_control = -1;
	std::vector<lens_correction_coefficient_control_data> control(n);
	for (auto &c : control)
		c.read_only = no_control;
	if (lens_correction_get_coefficients(n, nullptr, values.data()) != 0 ||
	    lens_correction_get_auto_coefficients(n, nullptr, automatic.data()) != 0 ||
	    lens_correction_get_coefficient_control_data(control.data(), n) != 0)
		failure("cannot read the coefficients from the library");
	for (uint32_t i = 0; i < n; i++)
		out[i] = {values[i], automatic[i], control[i].read_only != no_control, control[i]};
	return out;
}

std::string correction_shown()
{
	const int32_t mode = lens_correction_get_mode();
	if (mode == 2)
		return "mode 2: the automatic correction";
	if (mode == 1)
		return "mode 1: the manual correction";
	/* The library computes mode 0 (and a mode it does not know) with the
	 * manual coefficients; the camera's service calls mode 0 off. */
	return "mode " + std::to_string(mode) +
	       (mode == 0 ? " (off on the camera)" : " (not 0, 1 or 2)") +
	       ": the manual correction is shown";
}

} /* namespace lct */
