/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

namespace lct {

/*
 * The library's lens model in double precision, for fitting: the source
 * position of an output pixel u is the axis plus (u - axis) m, where m is
 * |P(r)| = |c1 + c2 r + c3 r^2 + c4 r^3| limited by the corner factor q =
 * 1 / |P| at the pixel (0, 0) (m = |P| q where q < |P|), and r is the
 * distance from the axis divided by half the smaller image side. This is
 * the mapping of the library's table in modes 0 and 1 (scale 1.0), before
 * its rounding to whole pixels.
 */
struct lens_model {
	double c[4];   /* c1 to c4 */
	double axis_x; /* pixels, 0 at the first column */
	double axis_y;
	double radius; /* half the smaller image side, pixels */
};

/* P(r). */
double lens_polynomial(const lens_model &m, double r);

/* The factor m of the output pixel (x, y), corner factor included. */
double lens_factor(const lens_model &m, double x, double y);

/* The source position of the output pixel (x, y). */
void lens_source(const lens_model &m, double x, double y, double &sx, double &sy);

/*
 * The same with the corner factor applied to every pixel or to none, as
 * it is below 1.0 or not: smooth in the model's values, for the solver,
 * where the library's per-pixel choice would put a kink into the fit
 * wherever P crosses q. The two agree unless P crosses q in the image.
 */
void lens_source_smooth(const lens_model &m, double x, double y, double &sx, double &sy);

/* The radius normalisation of an image, as the library sets it. */
inline double lens_radius_of(unsigned width, unsigned height)
{
	return (width < height ? width : height) / 2.0;
}

} /* namespace lct */
