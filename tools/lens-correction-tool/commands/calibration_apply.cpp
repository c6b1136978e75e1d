/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "commands/calibration_apply.h"

#include <math.h>

#include "cli/tool_error.h"
#include "common/text_output.h"
#include "lens_correction_programs.h"

namespace lct {

namespace {

/* The grid step of the hardware table. */
constexpr uint32_t grid_step = 32;

// Indices count from 0 and names from 1: index 3 is "c4".
std::string coefficient_name(int k)
{
	return "c" + std::to_string(k + 1);
}

std::string size_text(image_size s)
{
	return std::to_string(s.width) + "x" + std::to_string(s.height);
}

/* The largest normalised radius of the image, from the axis. */
double largest_radius(const lens_model &m, image_size s)
{
	// The farther edge on each axis gives the farthest corner. With the axis at (600, 500) in a
	// 1280 x 960 image that is hypot(680, 500), about 844 px, then divided by the model's radius.
	const double dx = std::max(m.axis_x, s.width - m.axis_x);
	const double dy = std::max(m.axis_y, s.height - m.axis_y);
	return hypot(dx, dy) / m.radius;
}

/* The axis as the setter takes it: the calibration offsets are added. */
struct axis_request {
	// Signed and wide, so that an axis pushed below 0 by the offsets shows as negative and can be
	// refused before it is cast to the setter's unsigned type.
	int64_t x, y, r;
};

axis_request axis_request_of(const lens_model &m)
{
	const lc_held_state s = lc_get_held_state();
	/* The radius stays, in whole pixels as the setter takes it. */
	axis_request q{llround(m.axis_x), llround(m.axis_y), static_cast<int64_t>(floor(s.axis_r))};
	// The setter adds the offsets again, so they are taken off here: for an axis at 640 and an
	// offset of 5 the request is 635, and the library ends at 640.
	if (s.offsets_added) {
		q.x -= s.offset_x;
		q.y -= s.offset_y;
		q.r -= s.offset_r;
	}
	return q;
}

} /* namespace */

axis_policy axis_policy_of(const parsed_args &args)
{
	const std::string *a = args.value("axis");
	// No --axis means the same as --axis fit.
	if (!a || *a == "fit")
		return axis_policy::fit;
	if (*a == "keep")
		return axis_policy::keep;
	if (*a == "centre" || *a == "center")
		return axis_policy::centre;
	usage_error("--axis " + *a + ": give fit, keep or centre");
}

calibration_target read_calibration_target(const library_session &session, image_size size,
					   axis_policy policy)
{
	/* The size is the photos' or the file's, not the command line's: a
	 * size the library cannot take is their fault (status 1). */
	size.from_input = true;
	// Has to come before the reads below, as the coefficients and the axis are wanted for this
	// size.
	set_image_size(session, size);
	calibration_target t{};
	t.size = size;
	t.count = lens_correction_get_number_coefficients();
	if (t.count < 2)
		failure("the configuration has " + std::to_string(t.count) +
			" coefficients: a lens model needs c1 and at least c2");
	// One control entry per coefficient, including c5 and above, so control[k] and values[k] share
	// the index k.
	t.control.resize(t.count);
	std::vector<double> values(t.count);
	if (lens_correction_get_coefficients(t.count, nullptr, values.data()) != 0 ||
	    lens_correction_get_coefficient_control_data(t.control.data(), t.count) != 0)
		failure("cannot read the coefficients from the library");

	// Fixed by the image size, not fitted; r in P(r) is a distance divided by it.
	t.start.radius = lens_radius_of(size.width, size.height);
	/* The fitted values are written at the library's own precision, not
	 * on the configuration's Resolution: on a 1280 x 960 image a step of
	 * 0.0001 in c4 alone moves the corners' source positions by 0.2 px. */
	t.terms.frac_bits = session.format().math_frac_bits;
	// The model has four terms whatever the configuration holds. With a count of 2, only c2 can be
	// free, while c3 and c4 stay at 0 and are not written.
	for (int k = 0; k < 4; k++) {
		const bool held = static_cast<uint32_t>(k) < t.count;
		/* Entries the configuration does not hold count as 0, as in the
		 * library's model. */
		t.start.c[k] = held ? values[k] : 0.0;
		/* c1 fixes the model's scale, which the board's homographies
		 * cannot tell apart from the lens: it keeps its value. */
		t.terms.free[k] = held && k > 0 && !t.control[k].read_only;
		if (held && k > 0 && t.control[k].read_only)
			t.notes.push_back(coefficient_name(k) + " is read-only: it keeps " +
					  format_double(values[k]));
	}
	if (t.count > 4)
		t.notes.push_back("c5 and above are not part of the lens model: they keep their "
				  "values");

	int32_t ax = 0;
	int32_t ay = 0;
	// The whole-pixel axis serves the note alone; the model starts from the held state's own
	// values.
	lens_correction_get_optical_axis(&ax, &ay);
	const lc_held_state held = lc_get_held_state();
	const bool read_only = held.axis_read_only;
	if (read_only && policy != axis_policy::keep)
		t.notes.push_back("the optical axis is read-only: it stays at (" +
				  std::to_string(ax) + ", " + std::to_string(ay) + ")");
	// A read-only axis overrides the policy. Neither fit_axis nor write_axis is set on this path,
	// so the axis is shown as kept and is not written.
	if (read_only || policy == axis_policy::keep) {
		t.start.axis_x = held.axis_x;
		t.start.axis_y = held.axis_y;
		/* The configured axis may be one of another image size. */
		if (!(t.start.axis_x >= 1 && t.start.axis_x <= size.width - 1.0 &&
		      t.start.axis_y >= 1 && t.start.axis_y <= size.height - 1.0))
			failure("the configured optical axis (" + format_double(t.start.axis_x) +
				", " + format_double(t.start.axis_y) + ") is outside the image " +
				size_text(size) +
				(read_only ? " and read-only" : "; give --axis fit or centre") +
				"; nothing written");
	} else {
		// Both fit and centre start here, on a whole pixel: a width of 1281 gives 640.
		t.start.axis_x = floor(size.width / 2.0);
		t.start.axis_y = floor(size.height / 2.0);
		t.terms.fit_axis = policy == axis_policy::fit;
		// Set for centre as well: that axis is not fitted, but it still replaces the configured
		// one.
		t.write_axis = true;
	}
	return t;
}

// Goes through the limits a fitted model must meet before anything is saved, and throws at the
// first one broken.
void check_fitted_model(const calibration_target &t, const lens_model &m)
{
	for (int k = 0; k < 4; k++) {
		// A kept coefficient is not written, so its limits do not matter here.
		if (!t.terms.free[k])
			continue;
		const lens_correction_coefficient_control_data &c = t.control[k];
		// The negated form also refuses NaN, which would pass a plain "below or above" test. The
		// axis and P(r) tests below do the same.
		if (!(m.c[k] >= c.min_value && m.c[k] <= c.max_value))
			failure("the fitted " + coefficient_name(k) + " = " +
				format_double(m.c[k]) + " is outside its limits " +
				format_double(c.min_value) + ".." + format_double(c.max_value) +
				"; nothing written");
	}
	if (!(m.axis_x >= 1 && m.axis_x <= t.size.width - 1.0 && m.axis_y >= 1 &&
	      m.axis_y <= t.size.height - 1.0))
		failure("the fitted optical axis (" + format_double(m.axis_x) + ", " +
			format_double(m.axis_y) + ") is outside the image " + size_text(t.size) +
			" (x from 1 to " + std::to_string(t.size.width - 1) + ", y from 1 to " +
			std::to_string(t.size.height - 1) + "); nothing written");
	if (t.write_axis) {
		// An axis inside the image can still give a request outside it: at x = 3 with an offset of
		// 5 the setter would have to take -2.
		const axis_request q = axis_request_of(m);
		if (q.x < 1 || q.y < 1 || q.x > t.size.width - 1 || q.y > t.size.height - 1)
			failure("the fitted optical axis less the calibration offsets is (" +
				std::to_string(q.x) + ", " + std::to_string(q.y) +
				"), outside the image " + size_text(t.size) + "; nothing written");
	}
	/* P is a cubic: dense samples of r find where it turns negative. */
	const double reach = largest_radius(m, t.size);
	// 2001 points with both ends included. At r = 0 the value is c1 itself, and over a reach of
	// 844 px the samples lie about 0.4 px apart.
	constexpr int samples = 2000;
	for (int i = 0; i <= samples; i++) {
		const double r = reach * i / samples;
		const double p = lens_polynomial(m, r);
		if (!(p > 0))
			failure("the fitted P(r) is " + format_double(p) +
				" at r = " + format_double(r) + " (" + format_double(r * m.radius) +
				" px from the axis), not positive over the image; nothing written");
	}
}

// Saves the coefficients first and the axis second, reading each back, since a zero result does
// not show that the values were taken as given. Call check_fitted_model first.
void write_fitted_model(const library_session &session, const calibration_target &t,
			const lens_model &m)
{
	// The three lists run in parallel: indices[i] names the coefficient, values[i] is its new
	// value and before[i] the one to restore.
	std::vector<uint32_t> indices;
	std::vector<double> values;
	std::vector<double> before;
	for (int k = 0; k < 4; k++)
		if (t.terms.free[k]) {
			indices.push_back(static_cast<uint32_t>(k));
			values.push_back(m.c[k]);
		}
	// Must be read before the setter runs, as these are the values put back if the axis is
	// refused.
	before.resize(indices.size());
	if (lens_correction_get_coefficients(static_cast<uint32_t>(indices.size()), indices.data(),
					     before.data()) != 0)
		failure("cannot read the coefficients from the library");

	// The number of messages so far, so that an error quotes only what the library logged from
	// here on.
	size_t mark = library_messages().size();
	if (!indices.empty() &&
	    lens_correction_set_coefficients(static_cast<uint32_t>(indices.size()), indices.data(),
					     values.data()) != 0)
		failure("cannot save the configuration " + session.config_path() + " (" +
			library_errors_since(mark) + ")");
	std::vector<double> now(indices.size());
	lens_correction_get_coefficients(static_cast<uint32_t>(indices.size()), indices.data(),
					 now.data());
	// The spacing of the library's fixed-point numbers. Rounding to the nearest moves a value by
	// half a step at most; with 10 fraction bits that is 1/2048, so a larger difference means the
	// value was changed or refused.
	const double step = ldexp(1.0, -t.terms.frac_bits);
	for (size_t i = 0; i < indices.size(); i++)
		if (fabs(now[i] - values[i]) > step / 2)
			failure("the library did not take " + coefficient_name(indices[i]) + " = " +
				format_double(values[i]) + " (it holds " + format_double(now[i]) +
				")");

	if (!t.write_axis)
		return;
	const axis_request q = axis_request_of(m);
	// Marked afresh, so that messages from saving the coefficients are not blamed on the axis.
	mark = library_messages().size();
	const int result = lens_correction_set_optical_axis(
		static_cast<uint32_t>(q.x), static_cast<uint32_t>(q.y), static_cast<int32_t>(q.r));
	int32_t ax = 0;
	int32_t ay = 0;
	lens_correction_get_optical_axis(&ax, &ay);
	// Compared with the rounded fitted axis, not with q: what is read back has the offsets added
	// again.
	if (result != 0 || ax != llround(m.axis_x) || ay != llround(m.axis_y)) {
		/* The coefficients alone would bend the picture the other way:
		 * they go back to what they were. */
		const std::string why = library_errors_since(mark);
		// before was read for the same indices, so only the coefficients written above are
		// touched.
		lens_correction_set_coefficients(static_cast<uint32_t>(indices.size()),
						 indices.data(), before.data());
		failure("cannot set the optical axis (" + format_double(m.axis_x) + ", " +
			format_double(m.axis_y) + ")" + (why.empty() ? "" : " (" + why + ")") +
			"; the coefficients are back at their former values");
	}
}

// Builds the table of source positions the model gives, for the report. It is computed from m, not
// read from the library, so a dry run has it too.
warp_grid fitted_grid(const library_session &session, const calibration_target &t,
		      const lens_model &m)
{
	const int32_t h = session.format().hw_frac_bits;
	warp_grid g;
	// Rounded up, plus one for the closing node, so the grid reaches the far edge. 1280 gives 41
	// columns; 1080 gives 35 rows, the last at 1088, past the edge.
	g.cols = (t.size.width + grid_step - 1) / grid_step + 1;
	g.rows = (t.size.height + grid_step - 1) / grid_step + 1;
	g.frac_bits = h;
	// size_t{} makes the product a size_t one rather than 32-bit.
	g.x.resize(size_t{g.cols} * g.rows);
	g.y.resize(g.x.size());
	lc_model_source_points(m.c, m.axis_x, m.axis_y, g.cols, g.rows, grid_step, g.x.data(),
			       g.y.data());
	/* Whole pixels into the table's fixed point. */
	for (size_t i = 0; i < g.x.size(); i++) {
		// Shifted as unsigned and cast back, which keeps the sign of a position left of or above
		// the image: -3 with 4 fraction bits becomes -48.
		g.x[i] = static_cast<int32_t>(static_cast<uint32_t>(g.x[i]) << h);
		g.y[i] = static_cast<int32_t>(static_cast<uint32_t>(g.y[i]) << h);
	}
	return g;
}

// An empty text means there is nothing to tell, as in mode 1 or a mode not listed here; the caller
// then prints no note.
std::string mode_note()
{
	switch (lens_correction_get_mode()) {
	case 1:
		return {};
	case 0:
		return "the correction is off (mode 0); 'set mode 1' turns it on with these "
		       "coefficients";
	case 2:
		return "mode 2 corrects with the automatic coefficients (the defaults), not these; "
		       "'set mode 1' uses them";
	default:
		return {};
	}
}

std::string fitted_values_text(const calibration_target &t, const lens_model &m)
{
	std::string out;
	// Stops at the configuration's count or at c4, whichever comes first, so a term that exists
	// only in the model is not shown.
	for (uint32_t k = 0; k < t.count && k < 4; k++)
		out += coefficient_name(static_cast<int>(k)) + ": " + format_double(m.c[k]) +
		       (t.terms.free[k] ? "" : " (kept)") + "\n";
	out += "optical axis: x " + format_double(m.axis_x) + ", y " + format_double(m.axis_y) +
	       (t.write_axis ? "" : " (kept)") + "\n";
	return out;
}

// Adds its keys to an object the caller has already opened and will close.
void fitted_values_json(json_writer &j, const calibration_target &t, const lens_model &m,
			bool written)
{
	j.key("coefficients").begin_array();
	for (uint32_t k = 0; k < t.count && k < 4; k++)
		j.begin_object()
			.key("key")
			.value(coefficient_name(static_cast<int>(k)))
			.key("value")
			.value(m.c[k])
			.key("fitted")
			.value(t.terms.free[k])
			.end_object();
	j.end_array();
	j.key("optical_axis").begin_object();
	j.key("x").value(m.axis_x).key("y").value(m.axis_y);
	// The two can differ: --axis centre gives fitted false and written true, while a dry run of a
	// fit gives the reverse.
	j.key("fitted").value(t.terms.fit_axis).key("written").value(written && t.write_axis);
	j.end_object();
}

} /* namespace lct */
