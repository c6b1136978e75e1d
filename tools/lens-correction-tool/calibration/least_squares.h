/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <functional>
#include <vector>

namespace lct {

/*
 * A least-squares problem of a few global parameters, which move every
 * residual, and of groups with parameters of their own (a photo's
 * homography), which move only the group's residuals. The Jacobian is
 * taken by central differences in blocks that follow that structure, and
 * each step of the Levenberg-Marquardt solver eliminates the groups'
 * parameters group by group (the Schur complement, as bundle adjustment
 * does): time and memory grow with the groups, not with their square as a
 * dense Jacobian's would.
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

/*
 * Levenberg-Marquardt with the damping scaled by the Jacobian's columns
 * (as MINPACK's lmder scales), from params. Converged when a step no
 * longer reduces the sum of squares by more than a relative 1e-12, or no
 * longer moves the scaled parameters by more than a relative 1e-10. Not
 * converged: more than max_evaluations of the residuals were needed, or
 * they could not be computed.
 */
lsq_outcome solve_least_squares(const lsq_problem &problem, std::vector<double> &params,
				int max_evaluations);

/*
 * The covariance of the global parameters at p, for residuals of unit
 * variance: the inverse of J^T J with the groups' parameters eliminated
 * (a pseudo-inverse where the globals are not all determined), row-major,
 * globals x globals. sum_of_squares gets the residuals' at p. False when
 * the residuals cannot be computed at p.
 */
bool lsq_global_covariance(const lsq_problem &problem, const std::vector<double> &p,
			   std::vector<double> &covariance, double &sum_of_squares);

int lsq_residual_count(const lsq_problem &problem);

} /* namespace lct */
