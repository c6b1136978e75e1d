/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "calibration/map_fit.h"

#include <math.h>

#include "calibration/least_squares.h"

namespace lct {

namespace {

// A limit for each run of the solver, not for the whole fit, which runs it again after each
// rounding.
constexpr int max_evaluations = 200;

// The model holds the values of fixed terms and the starting values of free ones. Clearing a flag
// freezes that term at its current value.
struct map_state {
	lens_model model;
	bool free[4];
	bool free_axis;
};

// Reads p in the order solve packs it: the free coefficients by rising index, then the axis in
// units of the radius. Change both together.
lens_model model_of(const map_state &s, const double *p)
{
	lens_model m = s.model;
	for (int k = 0; k < 4; k++)
		if (s.free[k])
			m.c[k] = *p++;
	if (s.free_axis) {
		m.axis_x = p[0] * m.radius;
		m.axis_y = p[1] * m.radius;
	}
	return m;
}

/* False when the solver does not converge. */
bool solve(map_state &s, const source_samples &samples)
{
	std::vector<double> p;
	for (int k = 0; k < 4; k++)
		if (s.free[k])
			p.push_back(s.model.c[k]);
	if (s.free_axis) {
		// Dividing by the radius brings the axis near the size of the coefficients: 960 px at a
		// radius of 540 becomes about 1.78.
		p.push_back(s.model.axis_x / s.model.radius);
		p.push_back(s.model.axis_y / s.model.radius);
	}
	// Reached after the last rounding, when no term is left to refit.
	if (p.empty())
		return true;
	lsq_problem q;
	q.globals = static_cast<int>(p.size());
	// One group without parameters of its own, so every unknown is a global; each sample gives an
	// x and a y residual.
	q.group_residuals = {static_cast<int>(2 * samples.output.size())};
	q.residuals = [&s, &samples](const std::vector<double> &x, int, double *out) {
		const lens_model m = model_of(s, x.data());
		for (size_t i = 0; i < samples.output.size(); i++) {
			double sx = 0;
			double sy = 0;
			lens_source_smooth(m, samples.output[i].x, samples.output[i].y, sx, sy);
			out[2 * i] = sx - samples.source[i].x;
			out[2 * i + 1] = sy - samples.source[i].y;
			// A trial step refused here makes the solver raise its damping; at the starting point
			// it ends the solve as not converged.
			if (!isfinite(out[2 * i]) || !isfinite(out[2 * i + 1]))
				return false;
		}
		return true;
	};
	if (!solve_least_squares(q, p, max_evaluations).converged)
		return false;
	s.model = model_of(s, p.data());
	return true;
}

std::string not_converged()
{
	return "the fit does not converge (" + std::to_string(max_evaluations) +
	       " evaluations of the solver)";
}

} /* namespace */

bool fit_source_samples(const source_samples &samples, const lens_model &start,
			const fit_terms &terms, lens_model &out, std::string &error)
{
	map_state s{start, {}, false};
	std::copy(terms.free, terms.free + 4, s.free);
	fit_polynomial_terms(s.model, s.free, samples.output, samples.source);
	s.free_axis = terms.fit_axis;
	if (!solve(s, samples)) {
		error = not_converged();
		return false;
	}

	/* Stored as the library keeps them, what is still free refitted
	 * after each rounding. */
	if (s.free_axis) {
		s.model.axis_x = round(s.model.axis_x);
		s.model.axis_y = round(s.model.axis_y);
		s.free_axis = false;
		if (!solve(s, samples)) {
			error = not_converged();
			return false;
		}
	}
	// From the highest order down, so that the lower coefficients still free can take up each
	// rounding error. Terms that are not free are skipped, not rounded.
	for (int k = 3; k >= 0; k--) {
		if (!s.free[k])
			continue;
		s.model.c[k] = stored_coefficient(s.model.c[k], terms.frac_bits);
		s.free[k] = false;
		if (!solve(s, samples)) {
			error = not_converged();
			return false;
		}
	}
	out = s.model;
	return true;
}

} /* namespace lct */
