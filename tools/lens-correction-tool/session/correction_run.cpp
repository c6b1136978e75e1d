/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "session/correction_run.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include "cli/tool_error.h"
#include "common/text_output.h"
#include "lens_correction.h"
#include "lens_correction_programs.h"
#include "session/image_axis.h"

namespace lct {

namespace {

/*
 * The fixed-point value, in steps of 2^-f, that the library makes of x, as
 * its conversion rounds (half away from zero) and saturates. A coefficient
 * is held in these steps: judged in them, a value the file gives exactly at
 * a limit that fixed point cannot hold (-0.05) is not outside it.
 */
double held_steps(double x, int32_t f)
{
	const double sum = ldexp(x, f) + (x > 0 ? 0.5 : -0.5);
	if (sum >= 2147483648.0)
		return INT32_MAX;
	if (sum <= -2147483649.0)
		return INT32_MIN;
	return trunc(sum);
}

struct held_judge {
	int32_t f;

	/* Whether a caller's value within the limits could give v. */
	bool within(double v, const lens_correction_coefficient_control_data &c) const
	{
		const double steps = ldexp(v, f);
		return steps >= held_steps(c.min_value, f) && steps <= held_steps(c.max_value, f);
	}
	bool same(double v, double x) const { return ldexp(v, f) == held_steps(x, f); }
};

std::string limits_text(const lens_correction_coefficient_control_data &c)
{
	return format_double(c.min_value) + " to " + format_double(c.max_value);
}

} /* namespace */

std::vector<std::string> values_refused_from_callers()
{
	std::vector<std::string> notes;
	const std::vector<coefficient_view> coefficients = read_coefficients();
	const held_judge judge{lc_get_held_state().math_frac_bits};
	const bool shows_automatic = lens_correction_get_mode() == 2;
	for (size_t i = 0; i < coefficients.size(); i++) {
		const coefficient_view &coefficient = coefficients[i];
		const lens_correction_coefficient_control_data &c = coefficient.control;
		/* Without control data a coefficient has no limits to judge by
		 * (check lists it). */
		if (!coefficient.has_control)
			continue;
		const std::string key = "c" + std::to_string(i + 1);
		if (shows_automatic) {
			/* Each starts at its default; one --automatic replaced
			 * was checked by the library's setter and named there. */
			const double a = coefficient.automatic;
			if (judge.same(a, c.default_value) && !judge.within(a, c))
				notes.push_back(key + "'s default " + format_double(a) +
						" is outside its limits " + limits_text(c) +
						": the automatic correction uses it, but the "
						"library refuses it from a caller");
			continue;
		}
		const double v = coefficient.value;
		if (c.read_only && !judge.same(v, c.default_value))
			/* In the words of lens-correctiond's warning at start. */
			notes.push_back(key + " is read-only and saved as " + format_double(v) +
					", not its default " + format_double(c.default_value) +
					": the manual correction uses " + format_double(v));
		else if (!c.read_only && !judge.within(v, c))
			notes.push_back(key + " = " + format_double(v) + " is outside its limits " +
					limits_text(c) +
					": the manual correction uses it, but the library refuses "
					"it from a caller");
	}
	return notes;
}

void prepare_correction(const library_session &session, const parsed_args &args, image_size size)
{
	use_image(session, args, size);
	apply_automatic_coefficients(session, args);
	for (const std::string &note : values_refused_from_callers())
		fprintf(stderr, "lens-correction-tool: %s\n", note.c_str());
}

} /* namespace lct */
