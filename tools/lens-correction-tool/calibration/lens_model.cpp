/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "calibration/lens_model.h"

#include <math.h>

namespace lct {

namespace {

/* |P| at normalised radius r; 0 counts as 1.0, as in the library. */
double magnitude_of_p(const lens_model &m, double r)
{
	const double p = lens_polynomial(m, r);
	// Besides matching the library, the substitute of 1.0 keeps the reciprocal q in the callers
	// finite.
	return p == 0 ? 1.0 : fabs(p);
}

} /* namespace */

double lens_polynomial(const lens_model &m, double r)
{
	// Horner's form: c = {1, 0.1, 0, 0} and r = 0.5 give 1.05.
	return m.c[0] + r * (m.c[1] + r * (m.c[2] + r * m.c[3]));
}

double lens_factor(const lens_model &m, double x, double y)
{
	const double p = magnitude_of_p(m, hypot(x - m.axis_x, y - m.axis_y) / m.radius);
	const double q = 1.0 / magnitude_of_p(m, hypot(m.axis_x, m.axis_y) / m.radius);
	// Chosen pixel by pixel: with q = 0.8, a pixel with p = 0.9 gets 0.72 while one with p = 0.7
	// keeps 0.7.
	return q < p ? p * q : p;
}

void lens_source(const lens_model &m, double x, double y, double &sx, double &sy)
{
	const double f = lens_factor(m, x, y);
	sx = m.axis_x + (x - m.axis_x) * f;
	sy = m.axis_y + (y - m.axis_y) * f;
}

void lens_source_smooth(const lens_model &m, double x, double y, double &sx, double &sy)
{
	const double p = magnitude_of_p(m, hypot(x - m.axis_x, y - m.axis_y) / m.radius);
	const double q = 1.0 / magnitude_of_p(m, hypot(m.axis_x, m.axis_y) / m.radius);
	// The test uses q alone, so all pixels take the same branch: with q = 0.8, p = 0.7 gives 0.56
	// here.
	const double f = q < 1.0 ? p * q : p;
	sx = m.axis_x + (x - m.axis_x) * f;
	sy = m.axis_y + (y - m.axis_y) * f;
}

} /* namespace lct */
