/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <functional>
#include <vector>

namespace lct {

/*
 * A least-squares problem of a few global parameters, which move every
 * residual, and of groups with parameters of their own (a photo's
 * homography), which move only the group's residuals. Solved by Eigen's
 * Levenberg-Marquardt solver (its port of MINPACK's lmder, which rescales
 * the parameters as it goes) with a central-difference Jacobian that
 * follows that structure.
 */
struct lsq_problem {
	int globals = 0;
	int group_params = 0;		  /* parameters of each group */
	std::vector<int> group_residuals; /* residuals of each group, in order */
	/* Writes the residuals of group g for the parameters p (globals
	 * first, then the groups' in order). False when p is not usable. */
	std::function<bool(const std::vector<double> &p, int g, double *out)> residuals;
};

struct lsq_outcome {
	int iterations;
	bool converged;
	double sum_of_squares;
};

/* Not converged: more than max_evaluations of the residuals were needed,
 * or they could not be computed. */
lsq_outcome solve_least_squares(const lsq_problem &problem, std::vector<double> &params,
				int max_evaluations);

/* The Jacobian at p, residuals by parameters, row-major. */
std::vector<double> lsq_jacobian(const lsq_problem &problem, const std::vector<double> &p);
int lsq_residual_count(const lsq_problem &problem);

} /* namespace lct */
