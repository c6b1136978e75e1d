/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "board_render.h"

#include <math.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <thread>

using namespace lct;

namespace lc_test {

namespace {

/* Samples a pixel, on n-rooks positions: a straight edge is placed to
 * 1/samples of a pixel whatever its angle. */
constexpr int samples = 16;
constexpr int rook_step = 7; /* coprime with samples */
constexpr double black = 30;
constexpr double white = 225;
constexpr double ground = 110;
/* The standard deviation (px) of the optics' blur. */
constexpr double optics_blur = 1.5;
/* The inverse of the radial mapping is tabulated at this step (px). */
constexpr double table_step = 0.02;

/* For the photo distance d from the axis, the output distance: g(rho) =
 * rho * m(rho) inverted by a table over d. */
struct radial_inverse {
	std::vector<double> rho;

	double operator()(double d) const
	{
		const double at = d / table_step;
		const size_t i = std::min(static_cast<size_t>(at), rho.size() - 2);
		const double t = at - i;
		return rho[i] * (1 - t) + rho[i + 1] * t;
	}
};

radial_inverse make_inverse(const lens_model &m, double reach)
{
	/* The factor along a ray from the axis: the model is radial, the
	 * corner factor a constant of the model. */
	auto g = [&](double rho) { return rho * lens_factor(m, m.axis_x + rho, m.axis_y); };
	radial_inverse inv;
	double rho = 0;
	const double fine = table_step / 8;
	for (double d = 0; d <= reach + 2 * table_step; d += table_step) {
		while (g(rho + fine) <= d)
			rho += fine;
		/* linear between the two fine steps around d */
		const double a = g(rho);
		const double b = g(rho + fine);
		inv.rho.push_back(rho + fine * (b > a ? (d - a) / (b - a) : 0));
	}
	return inv;
}

double board_shade(double bx, double by, int cols, int rows)
{
	/* Squares span -1 .. cols and -1 .. rows; a one-square margin of white. */
	if (bx < -2 || by < -2 || bx > cols + 1 || by > rows + 1)
		return ground;
	if (bx < -1 || by < -1 || bx > cols || by > rows)
		return white;
	const long i = static_cast<long>(floor(bx)) + 1;
	const long j = static_cast<long>(floor(by)) + 1;
	return (i + j) % 2 == 0 ? black : white;
}

} /* namespace */

cv::Matx33d pose_homography(const board_pose &p, int cols, int rows, unsigned width,
			    unsigned height, double f)
{
	const double rad = M_PI / 180;
	const cv::Matx33d rx(1, 0, 0, 0, cos(p.tilt_x * rad), -sin(p.tilt_x * rad), 0,
			     sin(p.tilt_x * rad), cos(p.tilt_x * rad));
	const cv::Matx33d ry(cos(p.tilt_y * rad), 0, sin(p.tilt_y * rad), 0, 1, 0,
			     -sin(p.tilt_y * rad), 0, cos(p.tilt_y * rad));
	const cv::Matx33d rz(cos(p.spin * rad), -sin(p.spin * rad), 0, sin(p.spin * rad),
			     cos(p.spin * rad), 0, 0, 0, 1);
	const cv::Matx33d r = rx * ry * rz;
	/* The board's middle on the ray through the wanted output point. */
	const double ux = p.centre_x * width - width / 2.0;
	const double uy = p.centre_y * height - height / 2.0;
	const cv::Vec3d t = cv::Vec3d(ux / f, uy / f, 1.0) * p.distance;
	const cv::Matx33d centre(1, 0, -(cols - 1) / 2.0, 0, 1, -(rows - 1) / 2.0, 0, 0, 1);
	const cv::Matx33d rt(r(0, 0), r(0, 1), t[0], r(1, 0), r(1, 1), t[1], r(2, 0), r(2, 1),
			     t[2]);
	const cv::Matx33d k(f, 0, width / 2.0, 0, f, height / 2.0, 0, 0, 1);
	return k * rt * centre;
}

cv::Mat render_board(const lens_model &m, const cv::Matx33d &board_to_output, int cols, int rows,
		     unsigned width, unsigned height)
{
	const double reach =
		hypot(std::max(m.axis_x, width - m.axis_x), std::max(m.axis_y, height - m.axis_y)) +
		2;
	const radial_inverse inverse = make_inverse(m, reach);
	const cv::Matx33d to_board = board_to_output.inv();
	cv::Mat out(static_cast<int>(height), static_cast<int>(width), CV_8U);

	auto render_rows = [&](int first, int step) {
		for (int y = first; y < out.rows; y += step) {
			for (int x = 0; x < out.cols; x++) {
				double sum = 0;
				for (int k = 0; k < samples; k++) {
					/* pixel centres at integers; n-rooks offsets: every
					 * sample on a row and a column of its own */
					const double px = x - 0.5 + (k + 0.5) / samples;
					const double py =
						y - 0.5 +
						((k * rook_step) % samples + 0.5) / samples;
					const double dx = px - m.axis_x;
					const double dy = py - m.axis_y;
					const double d = hypot(dx, dy);
					const double f =
						d > 0 ? inverse(d) / d
						      : 1.0 / lens_factor(m, m.axis_x, m.axis_y);
					const cv::Vec3d b =
						to_board *
						cv::Vec3d(m.axis_x + dx * f, m.axis_y + dy * f, 1);
					sum += b[2] > 0 ? board_shade(b[0] / b[2], b[1] / b[2],
								      cols, rows)
							: ground;
				}
				out.at<uint8_t>(y, x) = static_cast<uint8_t>(lround(sum / samples));
			}
		}
	};
	const int threads =
		static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
	std::vector<std::thread> workers;
	for (int t = 0; t < threads; t++)
		workers.emplace_back(render_rows, t, threads);
	for (std::thread &w : workers)
		w.join();
	/* A camera's optics blur what the sensor sees; without it OpenCV's
	 * cornerSubPix locks onto the pixel grid of the sharp edges (0.07 px
	 * RMS on a frontal board, 0.02 px with this blur). */
	cv::Mat blurred;
	cv::GaussianBlur(out, blurred, cv::Size(0, 0), optics_blur);
	return blurred;
}

} /* namespace lc_test */
