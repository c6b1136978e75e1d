/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The block solver of the calibration's fits against what a dense
 * computation gives: the true parameters of exact data, the covariance of
 * the globals as the inverse of the whole J^T J, and its failures.
 */
#include <gtest/gtest.h>
#include <math.h>

#include <Eigen/Dense>
#include <vector>

#include "calibration/least_squares.h"

using namespace lct;

namespace {

/* Curves y = c_g exp(a x) + d_g, one per group: the global a shared, c_g
 * and d_g each group's own, sampled at the same x in every group. */
struct curves {
	double a;
	std::vector<double> c, d;
	std::vector<double> x;
	std::vector<std::vector<double>> y; /* per group */
};

curves exact_curves(size_t groups, double noise)
{
	curves k{0.7, {}, {}, {}, {}};
	for (int i = 0; i < 12; i++)
		k.x.push_back(-1 + i / 6.0);
	uint32_t seed = 12345;
	auto next = [&seed] {
		seed = seed * 1103515245u + 12345u;
		return (static_cast<int>((seed >> 16) & 0x7fff) - 16384) / 16384.0;
	};
	for (size_t g = 0; g < groups; g++) {
		k.c.push_back(1 + 0.1 * g);
		k.d.push_back(0.5 - 0.05 * g);
		std::vector<double> y;
		for (double x : k.x)
			y.push_back(k.c[g] * exp(k.a * x) + k.d[g] + noise * next());
		k.y.push_back(y);
	}
	return k;
}

lsq_problem problem_of(const curves &k)
{
	lsq_problem q;
	q.globals = 1;
	q.group_params = 2;
	q.group_residuals.assign(k.y.size(), static_cast<int>(k.x.size()));
	q.residuals = [&k](const std::vector<double> &p, int g, double *out) {
		const double c = p[1 + 2 * g];
		const double d = p[2 + 2 * g];
		for (size_t i = 0; i < k.x.size(); i++)
			out[i] = c * exp(p[0] * k.x[i]) + d - k.y[g][i];
		return true;
	};
	return q;
}

std::vector<double> start_of(size_t groups)
{
	std::vector<double> p = {0.2};
	for (size_t g = 0; g < groups; g++) {
		p.push_back(1);
		p.push_back(0);
	}
	return p;
}

TEST(LeastSquares, ExactDataGiveTheTrueParameters)
{
	for (size_t groups : {1, 7, 200}) {
		SCOPED_TRACE(groups);
		const curves k = exact_curves(groups, 0);
		std::vector<double> p = start_of(groups);
		const lsq_outcome o = solve_least_squares(problem_of(k), p, 200);
		ASSERT_TRUE(o.converged);
		EXPECT_NEAR(p[0], k.a, 1e-8);
		for (size_t g = 0; g < groups; g++) {
			EXPECT_NEAR(p[1 + 2 * g], k.c[g], 1e-8);
			EXPECT_NEAR(p[2 + 2 * g], k.d[g], 1e-8);
		}
		EXPECT_LT(o.sum_of_squares, 1e-16);
	}
}

/* The covariance of the globals with the groups eliminated is the
 * globals' block of the inverse of the whole J^T J. */
TEST(LeastSquares, TheGlobalsCovarianceIsTheDenseInversesBlock)
{
	const size_t groups = 9;
	const curves k = exact_curves(groups, 0.01);
	const lsq_problem q = problem_of(k);
	std::vector<double> p = start_of(groups);
	ASSERT_TRUE(solve_least_squares(q, p, 200).converged);

	const Eigen::Index n = static_cast<Eigen::Index>(p.size());
	const Eigen::Index m = static_cast<Eigen::Index>(groups * k.x.size());
	Eigen::MatrixXd j = Eigen::MatrixXd::Zero(m, n);
	double sum = 0;
	for (size_t g = 0; g < groups; g++)
		for (size_t i = 0; i < k.x.size(); i++) {
			const Eigen::Index row = static_cast<Eigen::Index>(g * k.x.size() + i);
			const double e = exp(p[0] * k.x[i]);
			j(row, 0) = p[1 + 2 * g] * k.x[i] * e;
			j(row, 1 + 2 * g) = e;
			j(row, 2 + 2 * g) = 1;
			const double r = p[1 + 2 * g] * e + p[2 + 2 * g] - k.y[g][i];
			sum += r * r;
		}
	const Eigen::MatrixXd dense = (j.transpose() * j).inverse();

	std::vector<double> covariance;
	double got_sum = 0;
	ASSERT_TRUE(lsq_global_covariance(q, p, covariance, got_sum));
	ASSERT_EQ(covariance.size(), 1u);
	EXPECT_NEAR(covariance[0], dense(0, 0), 1e-6 * dense(0, 0));
	EXPECT_NEAR(got_sum, sum, 1e-12);
}

TEST(LeastSquares, FailuresAreNotConvergence)
{
	const curves k = exact_curves(3, 0);
	std::vector<double> p = start_of(3);
	/* Too few evaluations for the way from the start. */
	EXPECT_FALSE(solve_least_squares(problem_of(k), p, 2).converged);

	/* Residuals that cannot be computed. */
	lsq_problem broken = problem_of(k);
	broken.residuals = [](const std::vector<double> &, int, double *) { return false; };
	p = start_of(3);
	EXPECT_FALSE(solve_least_squares(broken, p, 200).converged);
	std::vector<double> covariance;
	double sum = 0;
	EXPECT_FALSE(lsq_global_covariance(broken, p, covariance, sum));
}

} /* namespace */
