/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "calibration/fit_prediction.h"

#include <math.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace lct {

namespace {

/* The coverage's mask has at most this many cells a side. */
constexpr double mask_side = 512;
/* A corner of the image counts as reached by a board's corner within this
 * share of the image's diagonal. */
constexpr double reach_share = 0.1;

double polynomial_slope(const lens_model &m, double r)
{
	return m.c[1] + r * (2 * m.c[2] + r * 3 * m.c[3]);
}

/* A model's corner factor: 1 / |P| at the pixel (0, 0). */
double corner_factor_of(const lens_model &m)
{
	const double p = lens_polynomial(m, hypot(m.axis_x, m.axis_y) / m.radius);
	return 1 / (p == 0 ? 1.0 : fabs(p));
}

/* A model's source position of (x, y), as lens_source gives it, with its
 * corner factor q worked out once for every pixel. */
void source_of(const lens_model &m, double q, double x, double y, double &sx, double &sy)
{
	const double dx = x - m.axis_x;
	const double dy = y - m.axis_y;
	const double p = lens_polynomial(m, sqrt(dx * dx + dy * dy) / m.radius);
	const double magnitude = p == 0 ? 1.0 : fabs(p);
	const double f = q < magnitude ? magnitude * q : magnitude;
	sx = m.axis_x + dx * f;
	sy = m.axis_y + dy * f;
}

/* What is the same at every pixel: the smooth model's (the solver's)
 * corner factor and how it moves with the parameters, the parameters'
 * order, and the stored model's corner factor. */
struct spread_model {
	const fit_spread &s;
	const lens_model &stored;
	int globals;
	int terms[4]; /* the free coefficients' powers, in order */
	int term_count;
	double q;		/* the smooth model's corner factor where it applies, else 1 */
	double corner_slope[6]; /* d q / d parameter */
	double fit_q;		/* the corner factors as lens_source applies them */
	double stored_q;
};

spread_model spread_model_of(const fit_spread &s, const lens_model &stored)
{
	spread_model sm{
		s, stored, 0, {}, 0, 1, {}, corner_factor_of(s.model), corner_factor_of(stored)};
	const lens_model &m = s.model;
	const double d0 = hypot(m.axis_x, m.axis_y);
	const double r0 = d0 / m.radius;
	const double p0 = lens_polynomial(m, r0);
	const double sign = p0 < 0 ? -1 : 1;
	const bool corner = sm.fit_q < 1;
	sm.q = corner ? sm.fit_q : 1;
	/* d q / d x = -q^2 sign(P0) d P0 / d x */
	const double outer = corner ? -sm.q * sm.q * sign : 0;
	int g = 0;
	for (int k = 0; k < 4; k++)
		if (s.free[k]) {
			sm.terms[sm.term_count++] = k;
			sm.corner_slope[g++] = outer * pow(r0, k);
		}
	if (s.free_axis) {
		const double slope = polynomial_slope(m, r0);
		sm.corner_slope[g++] = d0 > 0 ? outer * slope * m.axis_x / (d0 * m.radius) : 0;
		sm.corner_slope[g++] = d0 > 0 ? outer * slope * m.axis_y / (d0 * m.radius) : 0;
	}
	sm.globals = g;
	return sm;
}

/* The standard deviation of the smooth model's source position of (x, y),
 * from the derivatives of the source position by each parameter. */
double deviation_at(const spread_model &sm, double x, double y)
{
	const lens_model &m = sm.s.model;
	const int g = sm.globals;
	if (sm.s.covariance.size() != size_t(g) * g)
		return INFINITY;
	const double dx = x - m.axis_x;
	const double dy = y - m.axis_y;
	const double d = sqrt(dx * dx + dy * dy);
	const double r = d / m.radius;
	const double powers[4] = {1, r, r * r, r * r * r};
	const double p = m.c[0] + m.c[1] * r + m.c[2] * powers[2] + m.c[3] * powers[3];
	const double magnitude = p == 0 ? 1.0 : fabs(p);
	const double sign = p < 0 ? -1 : 1;
	const double f = magnitude * sm.q;
	double gx[6];
	double gy[6];
	int j = 0;
	for (; j < sm.term_count; j++) {
		const double df =
			sign * powers[sm.terms[j]] * sm.q + magnitude * sm.corner_slope[j];
		gx[j] = dx * df;
		gy[j] = dy * df;
	}
	if (sm.s.free_axis) {
		const double slope = sign * polynomial_slope(m, r) * sm.q;
		/* d r / d axis_x = -dx / (d R) */
		const double along = d > 0 ? -slope / (d * m.radius) : 0;
		const double dfx = along * dx + magnitude * sm.corner_slope[j];
		const double dfy = along * dy + magnitude * sm.corner_slope[j + 1];
		gx[j] = 1 - f + dx * dfx;
		gy[j] = dy * dfx;
		gx[j + 1] = dx * dfy;
		gy[j + 1] = 1 - f + dy * dfy;
	}
	double variance = 0;
	const double *c = sm.s.covariance.data();
	for (int a = 0; a < g; a++) {
		double row = 0;
		for (int b = 0; b < g; b++)
			row += c[a * g + b] * gx[b];
		variance += gx[a] * row;
		row = 0;
		for (int b = 0; b < g; b++)
			row += c[a * g + b] * gy[b];
		variance += gy[a] * row;
	}
	return sm.s.sigma * sqrt(std::max(0.0, variance));
}

/* How far storing the fit at the library's precision moves the source
 * position of (x, y). */
double stored_move_at(const spread_model &sm, double x, double y)
{
	double ax, ay, bx, by;
	source_of(sm.stored, sm.stored_q, x, y, ax, ay);
	source_of(sm.s.model, sm.fit_q, x, y, bx, by);
	return hypot(ax - bx, ay - by);
}

const char *const corner_names[4] = {"top left", "top right", "bottom right", "bottom left"};

} /* namespace */

board_coverage coverage_of(const board_fit &fit, int cols, int rows, unsigned width,
			   unsigned height)
{
	board_coverage c{width, height, {}, 1, 0, {false, false, false, false}, 0};
	c.cell = std::max(1, static_cast<int>(ceil(std::max(width, height) / mask_side)));
	c.mask = cv::Mat::zeros(static_cast<int>((height + c.cell - 1) / c.cell),
				static_cast<int>((width + c.cell - 1) / c.cell), CV_8U);
	c.corner_reach = reach_share * hypot(width, height);
	const cv::Point2d image_corners[4] = {
		{0, 0}, {width - 1.0, 0}, {width - 1.0, height - 1.0}, {0, height - 1.0}};
	constexpr int shift = 4; /* sub-cell positions for the filling */
	for (const cv::Matx33d &h : fit.homographies) {
		std::vector<cv::Point2f> points;
		for (int j = 0; j < rows; j++)
			for (int i = 0; i < cols; i++) {
				const cv::Vec3d u = h * cv::Vec3d(i, j, 1);
				const cv::Point2d p(u[0] / u[2], u[1] / u[2]);
				points.push_back(p);
				for (int k = 0; k < 4; k++)
					if (hypot(p.x - image_corners[k].x,
						  p.y - image_corners[k].y) <= c.corner_reach)
						c.corner_reached[k] = true;
			}
		std::vector<cv::Point2f> hull;
		cv::convexHull(points, hull);
		std::vector<cv::Point> cells;
		for (const cv::Point2f &p : hull)
			cells.push_back({static_cast<int>(lround(p.x / c.cell * (1 << shift))),
					 static_cast<int>(lround(p.y / c.cell * (1 << shift)))});
		cv::fillConvexPoly(c.mask, cells, cv::Scalar(255), cv::LINE_8, shift);
	}
	c.share = cv::countNonZero(c.mask) / double(c.mask.total());
	return c;
}

std::string unreached_corners(const board_coverage &c)
{
	std::vector<std::string> names;
	for (int k = 0; k < 4; k++)
		if (!c.corner_reached[k])
			names.push_back(corner_names[k]);
	if (names.size() == 4)
		return "any";
	std::string out;
	for (size_t i = 0; i < names.size(); i++)
		out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
	return out;
}

void predicted_error_at(const fit_spread &spread, const lens_model &stored, double x, double y,
			double &sigma, double &error)
{
	const spread_model sm = spread_model_of(spread, stored);
	sigma = deviation_at(sm, x, y);
	error = predicted_deviations * sigma + stored_move_at(sm, x, y);
}

error_prediction predict_error(const fit_spread &spread, const lens_model &stored,
			       const board_coverage &coverage)
{
	const spread_model sm = spread_model_of(spread, stored);
	const int cell = coverage.cell;
	error_prediction out{0, 0, 0, {}, cv::Mat::zeros(coverage.mask.size(), CV_32F)};
	cv::Mat sigmas = cv::Mat::zeros(coverage.mask.size(), CV_32F);
	/* Every pixel, band by band of the mask's rows; each cell keeps the
	 * largest of its pixels. */
	cv::parallel_for_(cv::Range(0, coverage.mask.rows), [&](const cv::Range &band) {
		for (int cy = band.start; cy < band.end; cy++) {
			float *errors = out.map.ptr<float>(cy);
			float *deviations = sigmas.ptr<float>(cy);
			const unsigned y_end = std::min<unsigned>(coverage.height, (cy + 1) * cell);
			for (unsigned y = cy * cell; y < y_end; y++)
				for (unsigned x = 0; x < coverage.width; x++) {
					const double sd = deviation_at(sm, x, y);
					const double e = predicted_deviations * sd +
							 stored_move_at(sm, x, y);
					float &ce = errors[x / cell];
					float &cs = deviations[x / cell];
					ce = std::max(ce, static_cast<float>(e));
					cs = std::max(cs, static_cast<float>(sd));
				}
		}
	});
	double largest = 0;
	double largest_sigma = 0;
	cv::minMaxLoc(out.map, nullptr, &largest);
	cv::minMaxLoc(sigmas, nullptr, &largest_sigma);
	double covered = 0;
	if (cv::countNonZero(coverage.mask) > 0)
		cv::minMaxLoc(out.map, nullptr, &covered, nullptr, nullptr, coverage.mask);
	/* Each corner's zone: the cells whose middle lies within the reach
	 * of that corner. */
	const double corner_x[4] = {0, coverage.width - 1.0, coverage.width - 1.0, 0};
	const double corner_y[4] = {0, 0, coverage.height - 1.0, coverage.height - 1.0};
	for (int k = 0; k < 4; k++) {
		out.largest_in_corner[k] = 0;
		for (int cy = 0; cy < out.map.rows; cy++)
			for (int cx = 0; cx < out.map.cols; cx++)
				if (hypot((cx + 0.5) * cell - corner_x[k],
					  (cy + 0.5) * cell - corner_y[k]) <= coverage.corner_reach)
					out.largest_in_corner[k] =
						std::max(out.largest_in_corner[k],
							 double(out.map.at<float>(cy, cx)));
	}
	const bool known = spread.covariance.size() == size_t(sm.globals) * sm.globals;
	out.largest = known ? largest : INFINITY;
	out.largest_sigma = known ? largest_sigma : INFINITY;
	out.largest_covered = known ? covered : INFINITY;
	return out;
}

} /* namespace lct */
