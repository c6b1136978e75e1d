/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "calibration/least_squares.h"

#include <math.h>

#include <numeric>
#include <Eigen/Core>
#include <unsupported/Eigen/NonLinearOptimization>

namespace lct {

namespace {

/* Relative step of the central differences. */
constexpr double difference_step = 1e-6;

struct offsets {
	std::vector<int> residual_begin; /* of each group */
	int residuals = 0;
};

offsets offsets_of(const lsq_problem &q)
{
	offsets o;
	for (int n : q.group_residuals) {
		o.residual_begin.push_back(o.residuals);
		o.residuals += n;
	}
	return o;
}

bool all_residuals(const lsq_problem &q, const offsets &o, const std::vector<double> &p,
		   double *out)
{
	for (size_t g = 0; g < q.group_residuals.size(); g++)
		if (!q.residuals(p, static_cast<int>(g), out + o.residual_begin[g]))
			return false;
	return true;
}

bool jacobian(const lsq_problem &q, const offsets &o, const std::vector<double> &p, double *j)
{
	const int n = static_cast<int>(p.size());
	std::fill(j, j + static_cast<size_t>(o.residuals) * n, 0.0);
	std::vector<double> moved = p;
	std::vector<double> plus(o.residuals);
	std::vector<double> minus(o.residuals);
	for (int k = 0; k < n; k++) {
		const double h = difference_step * std::max(1.0, fabs(p[k]));
		const bool global = k < q.globals;
		const int g = global ? -1 : (k - q.globals) / q.group_params;
		const int begin = global ? 0 : o.residual_begin[g];
		const int count = global ? o.residuals : q.group_residuals[g];
		moved[k] = p[k] + h;
		const bool ok_plus = global ? all_residuals(q, o, moved, plus.data())
					    : q.residuals(moved, g, plus.data() + begin);
		moved[k] = p[k] - h;
		const bool ok_minus = global ? all_residuals(q, o, moved, minus.data())
					     : q.residuals(moved, g, minus.data() + begin);
		moved[k] = p[k];
		if (!ok_plus || !ok_minus)
			return false;
		for (int i = begin; i < begin + count; i++)
			j[static_cast<size_t>(i) * n + k] = (plus[i] - minus[i]) / (2 * h);
	}
	return true;
}

/* The solver's view of the problem: residuals and their Jacobian. */
struct functor {
	using Scalar = double;
	enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };
	using InputType = Eigen::VectorXd;
	using ValueType = Eigen::VectorXd;
	using JacobianType = Eigen::MatrixXd;

	const lsq_problem &q;
	offsets o;
	int n;

	int inputs() const { return n; }
	int values() const { return o.residuals; }

	/* A negative result stops the solver: the residuals cannot be computed. */
	int operator()(const Eigen::VectorXd &x, Eigen::VectorXd &f) const
	{
		const std::vector<double> p(x.data(), x.data() + x.size());
		return all_residuals(q, o, p, f.data()) ? 0 : -1;
	}
	int df(const Eigen::VectorXd &x, Eigen::MatrixXd &j) const
	{
		const std::vector<double> p(x.data(), x.data() + x.size());
		/* Eigen's matrices are column-major: the Jacobian is built
		 * row-major and copied. */
		std::vector<double> rows(static_cast<size_t>(o.residuals) * n);
		if (!jacobian(q, o, p, rows.data()))
			return -1;
		j = Eigen::Map<
			Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
			rows.data(), o.residuals, n);
		return 0;
	}
};

} /* namespace */

int lsq_residual_count(const lsq_problem &problem)
{
	return offsets_of(problem).residuals;
}

std::vector<double> lsq_jacobian(const lsq_problem &problem, const std::vector<double> &p)
{
	const offsets o = offsets_of(problem);
	std::vector<double> j(static_cast<size_t>(o.residuals) * p.size());
	if (!jacobian(problem, o, p, j.data()))
		j.clear();
	return j;
}

lsq_outcome solve_least_squares(const lsq_problem &problem, std::vector<double> &params,
				int max_evaluations)
{
	functor f{problem, offsets_of(problem), static_cast<int>(params.size())};
	Eigen::LevenbergMarquardt<functor> solver(f);
	solver.parameters.maxfev = max_evaluations;
	solver.parameters.ftol = 1e-12;
	solver.parameters.xtol = 1e-10;
	Eigen::VectorXd x = Eigen::Map<Eigen::VectorXd>(params.data(), params.size());
	const Eigen::LevenbergMarquardtSpace::Status status = solver.minimize(x);
	std::copy(x.data(), x.data() + x.size(), params.begin());

	std::vector<double> r(f.o.residuals);
	double sum = NAN;
	if (all_residuals(problem, f.o, params, r.data()))
		sum = std::inner_product(r.begin(), r.end(), r.begin(), 0.0);
	/* Too many evaluations, a stop asked by the functor (residuals that
	 * cannot be computed) and bad input are failures; the tolerances are
	 * convergence. */
	using namespace Eigen::LevenbergMarquardtSpace;
	const bool converged =
		status == RelativeReductionTooSmall || status == RelativeErrorTooSmall ||
		status == RelativeErrorAndReductionTooSmall || status == CosinusTooSmall ||
		status == FtolTooSmall || status == XtolTooSmall || status == GtolTooSmall;
	return {static_cast<int>(solver.iter), converged && isfinite(sum), sum};
}

} /* namespace lct */
