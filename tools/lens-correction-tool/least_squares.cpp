/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "least_squares.h"

#include <math.h>

#include <numeric>
#include <opencv2/calib3d.hpp>

namespace {

/* Relative step of the central differences. */
constexpr double difference_step = 1e-6;

// Where each group's residuals start in the one long vector that stacks all groups, and how long
// that vector is.
struct offsets {
	std::vector<int> residual_begin; /* of each group */
	int residuals = 0;
};

// A running sum: groups of 3, 2 and 4 residuals begin at 0, 3 and 5, and the total is 9.
offsets offsets_of(const lsq_problem &q)
{
	offsets o;
	for (int n : q.group_residuals) {
		o.residual_begin.push_back(o.residuals);
		o.residuals += n;
	}
	return o;
}

// Fills out, which must hold o.residuals values, group by group. It stops at the first group that
// cannot be computed, leaving the rest of out unwritten.
bool all_residuals(const lsq_problem &q, const offsets &o, const std::vector<double> &p,
		   double *out)
{
	for (size_t g = 0; g < q.group_residuals.size(); g++)
		if (!q.residuals(p, static_cast<int>(g), out + o.residual_begin[g]))
			return false;
	return true;
}

// Central differences, one parameter at a time, into a row-major matrix of residuals by
// parameters. The first q.globals parameters can move every residual; after them come
// q.group_params for each group, which move only that group's rows. Evaluating just that group
// saves most of the work.
bool jacobian(const lsq_problem &q, const offsets &o, const std::vector<double> &p, double *j)
{
	const int n = static_cast<int>(p.size());
	// The loop writes only the rows a parameter affects, so the others must already be zero.
	std::fill(j, j + static_cast<size_t>(o.residuals) * n, 0.0);
	std::vector<double> moved = p;
	std::vector<double> plus(o.residuals);
	std::vector<double> minus(o.residuals);
	for (int k = 0; k < n; k++) {
		// The step grows with the parameter but has a floor: 2000 gives 0.002, while 0.01 still
		// gives 0.000001.
		const double h = difference_step * std::max(1.0, fabs(p[k]));
		const bool global = k < q.globals;
		// With 4 globals and 6 parameters a group, parameter 17 belongs to group (17 - 4) / 6 = 2.
		const int g = global ? -1 : (k - q.globals) / q.group_params;
		const int begin = global ? 0 : o.residual_begin[g];
		const int count = global ? o.residuals : q.group_residuals[g];
		moved[k] = p[k] + h;
		const bool ok_plus = global ? all_residuals(q, o, moved, plus.data())
					    : q.residuals(moved, g, plus.data() + begin);
		moved[k] = p[k] - h;
		const bool ok_minus = global ? all_residuals(q, o, moved, minus.data())
					     : q.residuals(moved, g, minus.data() + begin);
		// Put back before the next column, so that only one parameter is ever displaced.
		moved[k] = p[k];
		if (!ok_plus || !ok_minus)
			return false;
		for (int i = begin; i < begin + count; i++)
			j[static_cast<size_t>(i) * n + k] = (plus[i] - minus[i]) / (2 * h);
	}
	return true;
}

/* The solver's view of the problem. */
class callback : public cv::LMSolver::Callback {
public:
	explicit callback(const lsq_problem &q) : q_(q), o_(offsets_of(q)) {}

	bool compute(cv::InputArray param, cv::OutputArray err, cv::OutputArray jac) const override
	{
		const cv::Mat x = param.getMat();
		std::vector<double> p(x.ptr<double>(), x.ptr<double>() + x.total());
		err.create(o_.residuals, 1, CV_64F);
		cv::Mat e = err.getMat();
		if (!all_residuals(q_, o_, p, e.ptr<double>()))
			return false;
		// The solver also asks for residuals alone, and then the costly differences are skipped.
		if (jac.needed()) {
			jac.create(o_.residuals, static_cast<int>(p.size()), CV_64F);
			cv::Mat j = jac.getMat();
			if (!jacobian(q_, o_, p, j.ptr<double>()))
				return false;
		}
		return true;
	}

private:
	// Held by reference, so the problem must outlive the solver's callback.
	const lsq_problem &q_;
	offsets o_;
};

} /* namespace */

int lsq_residual_count(const lsq_problem &problem)
{
	return offsets_of(problem).residuals;
}

// An empty result means that some residuals could not be computed at a displaced point.
std::vector<double> lsq_jacobian(const lsq_problem &problem, const std::vector<double> &p)
{
	const offsets o = offsets_of(problem);
	std::vector<double> j(static_cast<size_t>(o.residuals) * p.size());
	if (!jacobian(problem, o, p, j.data()))
		j.clear();
	return j;
}

lsq_outcome solve_least_squares(const lsq_problem &problem, std::vector<double> &params,
				int max_iterations)
{
	cv::Ptr<cv::LMSolver> solver =
		cv::LMSolver::create(cv::makePtr<callback>(problem), max_iterations, 1e-8);
	/* The solver may hand back another matrix than the one it was given. */
	cv::Mat x = cv::Mat(params, true);
	const int iterations = solver->run(x);
	// params changes only on a non-negative result; otherwise the caller keeps the starting
	// values.
	if (iterations >= 0 && x.total() == params.size())
		std::copy(x.ptr<double>(), x.ptr<double>() + x.total(), params.begin());

	const offsets o = offsets_of(problem);
	std::vector<double> r(o.residuals);
	// Stays NAN unless the residuals can be computed at the final parameters, which also makes the
	// outcome count as not converged.
	double sum = NAN;
	if (iterations >= 0 && all_residuals(problem, o, params, r.data()))
		sum = std::inner_product(r.begin(), r.end(), r.begin(), 0.0);
	/* The solver gives -max_iterations when it stopped without converging,
	 * and -1 when the residuals could not be computed. */
	return {iterations, iterations >= 0 && isfinite(sum), sum};
}
