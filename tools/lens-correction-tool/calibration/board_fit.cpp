/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "calibration/board_fit.h"

#include <math.h>

#include <algorithm>
#include <array>
#include <opencv2/calib3d.hpp>

#include "calibration/least_squares.h"

namespace lct {

namespace {

constexpr int homography_params = 8;
constexpr int max_evaluations = 200;
/* The least noise assumed of a detected corner, px: a perfect fit of
 * rendered corners must not read as a certain one. */
constexpr double least_corner_noise = 0.05;

using homography = std::array<double, homography_params>;

/* Pixels and board squares are fitted in units of about 1. */
struct frame {
	double cx, cy, radius; /* output pixel = centre + radius * normalised */
	double bx, by, bscale; /* board square = centre + scale * normalised */
};

struct fit_state {
	lens_model model;
	bool free[4];
	bool free_axis;
	std::vector<homography> h; /* normalised board to normalised output */
};

std::vector<cv::Point2d> board_points(int cols, int rows, const frame &f)
{
	std::vector<cv::Point2d> b;
	for (int j = 0; j < rows; j++)
		for (int i = 0; i < cols; i++)
			b.push_back({(i - f.bx) / f.bscale, (j - f.by) / f.bscale});
	return b;
}

cv::Point2d map_board(const homography &h, cv::Point2d b)
{
	const double w = h[6] * b.x + h[7] * b.y + 1.0;
	return {(h[0] * b.x + h[1] * b.y + h[2]) / w, (h[3] * b.x + h[4] * b.y + h[5]) / w};
}

/* Globals first: the free coefficients, then the axis in normalised units. */
std::vector<double> params_of(const fit_state &s, const frame &f)
{
	std::vector<double> p;
	for (int k = 0; k < 4; k++)
		if (s.free[k])
			p.push_back(s.model.c[k]);
	if (s.free_axis) {
		p.push_back((s.model.axis_x - f.cx) / f.radius);
		p.push_back((s.model.axis_y - f.cy) / f.radius);
	}
	for (const homography &h : s.h)
		p.insert(p.end(), h.begin(), h.end());
	return p;
}

int globals_of(const fit_state &s)
{
	return static_cast<int>(std::count(s.free, s.free + 4, true)) + (s.free_axis ? 2 : 0);
}

lens_model model_of(const fit_state &s, const frame &f, const double *p)
{
	lens_model m = s.model;
	for (int k = 0; k < 4; k++)
		if (s.free[k])
			m.c[k] = *p++;
	if (s.free_axis) {
		m.axis_x = f.cx + f.radius * p[0];
		m.axis_y = f.cy + f.radius * p[1];
	}
	return m;
}

void store_params(fit_state &s, const frame &f, const std::vector<double> &p)
{
	s.model = model_of(s, f, p.data());
	const int g = globals_of(s);
	for (size_t v = 0; v < s.h.size(); v++)
		std::copy_n(p.begin() + g + v * homography_params, homography_params,
			    s.h[v].begin());
}

struct views_problem {
	const std::vector<board_view> &views;
	const std::vector<cv::Point2d> &board;
	const frame &f;
};

lsq_problem problem_of(const fit_state &s, const views_problem &vp, bool exact = false)
{
	lsq_problem q;
	q.globals = globals_of(s);
	q.group_params = homography_params;
	for (const board_view &v : vp.views)
		q.group_residuals.push_back(static_cast<int>(2 * v.corners.size()));
	q.residuals = [&s, &vp, globals = q.globals, exact](const std::vector<double> &p, int g,
							    double *out) {
		const lens_model m = model_of(s, vp.f, p.data());
		homography h;
		std::copy_n(p.begin() + globals + g * homography_params, homography_params,
			    h.begin());
		const std::vector<cv::Point2d> &corners = vp.views[g].corners;
		for (size_t i = 0; i < corners.size(); i++) {
			const cv::Point2d u = map_board(h, vp.board[i]);
			double sx = 0;
			double sy = 0;
			(exact ? lens_source : lens_source_smooth)(m, vp.f.cx + vp.f.radius * u.x,
								   vp.f.cy + vp.f.radius * u.y, sx,
								   sy);
			out[2 * i] = sx - corners[i].x;
			out[2 * i + 1] = sy - corners[i].y;
			if (!isfinite(out[2 * i]) || !isfinite(out[2 * i + 1]))
				return false;
		}
		return true;
	};
	return q;
}

/* False when the solver does not converge; iterations adds its own. */
bool solve(fit_state &s, const views_problem &vp, int &iterations)
{
	const lsq_problem q = problem_of(s, vp);
	std::vector<double> p = params_of(s, vp.f);
	const lsq_outcome o = solve_least_squares(q, p, max_evaluations);
	if (!o.converged)
		return false;
	store_params(s, vp.f, p);
	iterations += o.iterations;
	return true;
}

std::string not_converged()
{
	return "the fit does not converge (" + std::to_string(max_evaluations) +
	       " evaluations of the solver)";
}

double rms_of(const std::vector<double> &r, size_t begin, size_t end)
{
	double sum = 0;
	for (size_t i = begin; i < end; i += 2)
		sum += r[i] * r[i] + r[i + 1] * r[i + 1];
	return end > begin ? sqrt(sum / ((end - begin) / 2)) : 0;
}

/* Each view's homography fitted alone to its corners, the model kept: as
 * many small problems, not one large one. */
bool refit_homographies(fit_state &s, const views_problem &vp)
{
	for (size_t v = 0; v < vp.views.size(); v++) {
		const std::vector<board_view> one = {vp.views[v]};
		const views_problem single{one, vp.board, vp.f};
		fit_state sv{s.model, {false, false, false, false}, false, {s.h[v]}};
		int iterations = 0;
		if (!solve(sv, single, iterations))
			return false;
		s.h[v] = sv.h[0];
	}
	return true;
}

/* Residuals of each view, and overall. */
void residual_rms(const fit_state &s, const views_problem &vp, std::vector<double> &each,
		  double &all)
{
	const lsq_problem q = problem_of(s, vp, true);
	const std::vector<double> p = params_of(s, vp.f);
	std::vector<double> r(lsq_residual_count(q));
	size_t at = 0;
	each.clear();
	for (size_t v = 0; v < vp.views.size(); v++) {
		q.residuals(p, static_cast<int>(v), r.data() + at);
		each.push_back(rms_of(r, at, at + q.group_residuals[v]));
		at += q.group_residuals[v];
	}
	all = rms_of(r, 0, r.size());
}

/* The covariance of the global parameters at the solver's optimum, the
 * axis in pixels, and the corners' noise. */
fit_spread spread_of(const fit_state &s, const views_problem &vp)
{
	fit_spread out{s.model, {}, s.free_axis, {}, least_corner_noise};
	std::copy(s.free, s.free + 4, out.free);
	const lsq_problem q = problem_of(s, vp);
	const std::vector<double> p = params_of(s, vp.f);
	const int n = static_cast<int>(p.size());
	const int m = lsq_residual_count(q);
	std::vector<double> covariance;
	double sum = 0;
	if (m <= n || !lsq_global_covariance(q, p, covariance, sum))
		return out;
	out.sigma = std::max(sqrt(sum / (m - n)), least_corner_noise);
	/* The solver's axis is in units of the radius from the image's
	 * centre. */
	const int g = q.globals;
	const int axis_at = s.free_axis ? g - 2 : g;
	for (int a = 0; a < g; a++)
		for (int b = 0; b < g; b++)
			covariance[size_t(a) * g + b] *=
				(a >= axis_at ? vp.f.radius : 1) * (b >= axis_at ? vp.f.radius : 1);
	out.covariance = std::move(covariance);
	return out;
}

cv::Matx33d pixel_homography(const homography &h, const frame &f)
{
	const cv::Matx33d hn(h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], 1.0);
	const cv::Matx33d to_pixel(f.radius, 0, f.cx, 0, f.radius, f.cy, 0, 0, 1);
	const cv::Matx33d from_board(1 / f.bscale, 0, -f.bx / f.bscale, 0, 1 / f.bscale,
				     -f.by / f.bscale, 0, 0, 1);
	return to_pixel * hn * from_board;
}

double pose_spread(const std::vector<cv::Matx33d> &h, int cols, int rows)
{
	const cv::Vec3d outer[] = {
		{0, 0, 1}, {cols - 1.0, 0, 1}, {0, rows - 1.0, 1}, {cols - 1.0, rows - 1.0, 1}};
	double spread = 0;
	for (size_t a = 0; a < h.size(); a++)
		for (size_t b = a + 1; b < h.size(); b++)
			for (const cv::Vec3d &c : outer) {
				const cv::Vec3d u = h[a] * c;
				const cv::Vec3d w = h[b] * c;
				spread = std::max(spread, hypot(u[0] / u[2] - w[0] / w[2],
								u[1] / u[2] - w[1] / w[2]));
			}
	return spread;
}

/* The smooth model's factor at the distance rho (px) from the axis. */
double factor_at(const lens_model &m, double rho)
{
	double sx = 0;
	double sy = 0;
	lens_source_smooth(m, m.axis_x + rho, m.axis_y, sx, sy);
	return rho > 0 ? (sx - m.axis_x) / rho : factor_at(m, 1e-6);
}

/* The output position whose source is the photo point p: Newton's method
 * along the ray from the axis. */
cv::Point2d undistort(const lens_model &m, cv::Point2d p)
{
	const double dx = p.x - m.axis_x;
	const double dy = p.y - m.axis_y;
	const double d = hypot(dx, dy);
	if (d == 0)
		return p;
	double rho = d / factor_at(m, d);
	for (int i = 0; i < 20; i++) {
		const double h = 1e-3;
		const double g = rho * factor_at(m, rho) - d;
		if (fabs(g) < 1e-9) /* px */
			break;
		const double slope =
			((rho + h) * factor_at(m, rho + h) - (rho - h) * factor_at(m, rho - h)) /
			(2 * h);
		if (!(slope > 0))
			break;
		const double next = rho - g / slope;
		if (!(next > 0))
			break;
		rho = next;
	}
	return {m.axis_x + dx * rho / d, m.axis_y + dy * rho / d};
}

/*
 * Each view's homography fitted to its corners as the model undistorts
 * them; the sum of squares in normalised output units, or infinity.
 */
double homographies_for(const lens_model &m, const views_problem &vp, std::vector<homography> &h)
{
	double sum = 0;
	h.clear();
	for (const board_view &v : vp.views) {
		std::vector<cv::Point2d> un;
		for (const cv::Point2d &p : v.corners) {
			const cv::Point2d u = undistort(m, p);
			un.push_back(
				{(u.x - vp.f.cx) / vp.f.radius, (u.y - vp.f.cy) / vp.f.radius});
		}
		const cv::Mat hm = cv::findHomography(vp.board, un, 0);
		if (hm.empty() || !(fabs(hm.at<double>(2, 2)) > 0))
			return INFINITY;
		homography hv;
		for (int k = 0; k < homography_params; k++)
			hv[k] = hm.at<double>(k / 3, k % 3) / hm.at<double>(2, 2);
		for (size_t i = 0; i < un.size(); i++) {
			const cv::Point2d d = map_board(hv, vp.board[i]) - un[i];
			sum += d.x * d.x + d.y * d.y;
		}
		h.push_back(hv);
	}
	return isfinite(sum) ? sum : INFINITY;
}

/*
 * The first guess: one free term searched alone (c3 where it is free),
 * from a P that falls by 60 % at the image's corner to one that rises as
 * much, the axis where it starts; each candidate is judged by how well
 * the homographies fit the corners it undistorts. The solver then starts
 * from the best, with its homographies. Where P is not positive over the
 * image a candidate is skipped.
 */
void first_guess(fit_state &s, const views_problem &vp, double reach)
{
	int term = s.free[2] ? 2 : -1;
	for (int k = 1; k < 4 && term < 0; k++)
		if (s.free[k])
			term = k;
	std::vector<homography> best_h;
	lens_model best = s.model;
	double best_sum = homographies_for(s.model, vp, best_h);
	if (term < 0) {
		if (isfinite(best_sum))
			s.h = best_h;
		return;
	}
	constexpr int candidates = 48;
	constexpr double largest_change = 0.6;
	for (int i = 0; i <= candidates; i++) {
		lens_model m = s.model;
		const double change = largest_change * (2.0 * i / candidates - 1);
		m.c[term] += change / pow(reach, term);
		if (!(lens_polynomial(m, reach) > 0) || !(lens_polynomial(m, reach / 2) > 0))
			continue;
		std::vector<homography> h;
		const double sum = homographies_for(m, vp, h);
		if (sum < best_sum) {
			best_sum = sum;
			best = m;
			best_h = h;
		}
	}
	if (isfinite(best_sum)) {
		s.model = best;
		s.h = best_h;
	}
}

} /* namespace */

double stored_coefficient(double v, int frac_bits)
{
	const double one = ldexp(1.0, frac_bits);
	const double steps = round(v * one);
	return steps == 0 ? 0.0 : steps / one; /* never -0 */
}

void fit_polynomial_terms(lens_model &m, const bool free[4], const std::vector<cv::Point2d> &u,
			  const std::vector<cv::Point2d> &s)
{
	std::vector<int> terms;
	for (int k = 0; k < 4; k++)
		if (free[k])
			terms.push_back(k);
	if (terms.empty() || u.empty())
		return;
	cv::Mat a(static_cast<int>(2 * u.size()), static_cast<int>(terms.size()), CV_64F);
	cv::Mat b(static_cast<int>(2 * u.size()), 1, CV_64F);
	for (size_t i = 0; i < u.size(); i++) {
		const double dx = u[i].x - m.axis_x;
		const double dy = u[i].y - m.axis_y;
		const double r = hypot(dx, dy) / m.radius;
		double kept = 0;
		for (int k = 0; k < 4; k++)
			if (!free[k])
				kept += m.c[k] * pow(r, k);
		for (size_t t = 0; t < terms.size(); t++) {
			a.at<double>(2 * i, t) = dx * pow(r, terms[t]);
			a.at<double>(2 * i + 1, t) = dy * pow(r, terms[t]);
		}
		b.at<double>(2 * i) = s[i].x - m.axis_x - dx * kept;
		b.at<double>(2 * i + 1) = s[i].y - m.axis_y - dy * kept;
	}
	cv::Mat c;
	if (!cv::solve(a, b, c, cv::DECOMP_SVD))
		return;
	for (size_t t = 0; t < terms.size(); t++)
		m.c[terms[t]] = c.at<double>(t);
}

bool fit_board(const std::vector<board_view> &views, int cols, int rows, unsigned width,
	       unsigned height, const lens_model &start, const fit_terms &terms, board_fit &out,
	       std::string &error)
{
	const frame f{width / 2.0,	height / 2.0,	  start.radius,
		      (cols - 1) / 2.0, (rows - 1) / 2.0, std::max(cols, rows) - 1.0};
	const std::vector<cv::Point2d> board = board_points(cols, rows, f);
	const views_problem vp{views, board, f};
	out = {};
	const auto not_converging = [&error] {
		error = not_converged();
		return false;
	};

	/* Before: each view's board on the raw photo, one homography each. */
	fit_state s{start, {false, false, false, false}, false, {}};
	for (int k = 0; k < 4; k++)
		s.model.c[k] = k == 0 ? 1.0 : 0.0;
	s.model.axis_x = f.cx;
	s.model.axis_y = f.cy;
	for (const board_view &v : views) {
		std::vector<cv::Point2d> pn;
		for (const cv::Point2d &p : v.corners)
			pn.push_back({(p.x - f.cx) / f.radius, (p.y - f.cy) / f.radius});
		cv::Mat h = cv::findHomography(board, pn, 0);
		homography hv{1, 0, 0, 0, 1, 0, 0, 0};
		if (!h.empty() && fabs(h.at<double>(2, 2)) > 0)
			for (int k = 0; k < homography_params; k++)
				hv[k] = h.at<double>(k / 3, k % 3) / h.at<double>(2, 2);
		s.h.push_back(hv);
	}
	if (!refit_homographies(s, vp))
		return not_converging();
	residual_rms(s, vp, out.rms_before, out.rms_before_all);

	s.model = start;
	std::copy(terms.free, terms.free + 4, s.free);
	const double reach = hypot(std::max(start.axis_x, width - start.axis_x),
				   std::max(start.axis_y, height - start.axis_y)) /
			     start.radius;
	first_guess(s, vp, reach);

	s.free_axis = terms.fit_axis;
	if (!solve(s, vp, out.iterations))
		return not_converging();
	out.spread = spread_of(s, vp);

	/* Stored as the library keeps them: the axis in whole pixels, the
	 * coefficients fitted again to it, then in fixed point (a step of
	 * 2^-16 moves no source position by more than 0.03 px), and the
	 * homographies fitted again to what is stored. */
	if (s.free_axis) {
		s.model.axis_x = round(s.model.axis_x);
		s.model.axis_y = round(s.model.axis_y);
		s.free_axis = false;
		if (!solve(s, vp, out.iterations))
			return not_converging();
	}
	for (int k = 0; k < 4; k++)
		if (s.free[k]) {
			s.model.c[k] = stored_coefficient(s.model.c[k], terms.frac_bits);
			s.free[k] = false;
		}
	if (!refit_homographies(s, vp))
		return not_converging();

	out.model = s.model;
	residual_rms(s, vp, out.rms_after, out.rms_after_all);
	for (const homography &h : s.h)
		out.homographies.push_back(pixel_homography(h, f));
	out.pose_spread = pose_spread(out.homographies, cols, rows);
	return true;
}

} /* namespace lct */
