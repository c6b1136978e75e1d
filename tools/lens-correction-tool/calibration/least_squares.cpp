/* SPDX-License-Identifier: LGPL-2.1-or-later */
#include "calibration/least_squares.h"

#include <math.h>

#include <algorithm>
#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <Eigen/QR>

namespace lct {

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

/* Relative step of the central differences. */
constexpr double difference_step = 1e-6;
/* The tolerances of MINPACK's lmder as the fits have used them: a relative
 * reduction of the sum of squares, a relative move of the parameters. */
constexpr double reduction_tolerance = 1e-12;
constexpr double step_tolerance = 1e-10;
/* The damping of the first step, relative to the scaled J^T J: nearly a
 * Gauss-Newton step, as MINPACK's first trust region is wide. */
constexpr double first_damping = 1e-3;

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
		   std::vector<double> &out)
{
	for (size_t g = 0; g < q.group_residuals.size(); g++)
		if (!q.residuals(p, static_cast<int>(g), out.data() + o.residual_begin[g]))
			return false;
	return true;
}

double sum_of_squares(const std::vector<double> &r)
{
	double sum = 0;
	for (double e : r)
		sum += e * e;
	return sum;
}

/*
 * The normal equations J^T J x = -J^T r by blocks: u and ea for the
 * globals, and for each group v and eb of its own parameters and w, the
 * globals' coupling to them. J^T J has no other blocks: a group's
 * parameters move no other group's residuals.
 */
struct normal_equations {
	MatrixXd u;		  /* globals x globals */
	VectorXd ea;		  /* globals */
	std::vector<MatrixXd> w;  /* each group: globals x own */
	std::vector<MatrixXd> v;  /* own x own */
	std::vector<VectorXd> eb; /* own */
};

/* The central difference of the residuals that parameter k moves. */
double step_of(double x)
{
	return difference_step * std::max(1.0, fabs(x));
}

/* The Jacobian at p, where the residuals are r, block by block into the
 * normal equations; no more than one group's block is held at once. */
bool normal_equations_at(const lsq_problem &q, const offsets &o, const std::vector<double> &p,
			 const std::vector<double> &r, normal_equations &ne)
{
	const int globals = q.globals;
	const int own = q.group_params;
	const size_t groups = q.group_residuals.size();
	std::vector<double> moved = p;
	std::vector<double> plus(o.residuals);
	std::vector<double> minus(o.residuals);

	/* The globals move every residual: one column of every group's block
	 * from each pair of evaluations. */
	MatrixXd by_globals(o.residuals, globals);
	for (int k = 0; k < globals; k++) {
		const double h = step_of(p[k]);
		moved[k] = p[k] + h;
		const bool ok_plus = all_residuals(q, o, moved, plus);
		moved[k] = p[k] - h;
		const bool ok_minus = all_residuals(q, o, moved, minus);
		moved[k] = p[k];
		if (!ok_plus || !ok_minus)
			return false;
		for (int i = 0; i < o.residuals; i++)
			by_globals(i, k) = (plus[i] - minus[i]) / (2 * h);
	}
	const Eigen::Map<const VectorXd> all_r(r.data(), o.residuals);
	ne.u = by_globals.transpose() * by_globals;
	ne.ea = by_globals.transpose() * all_r;
	ne.w.assign(groups, MatrixXd());
	ne.v.assign(groups, MatrixXd());
	ne.eb.assign(groups, VectorXd());
	for (size_t g = 0; g < groups; g++) {
		const int begin = o.residual_begin[g];
		const int count = q.group_residuals[g];
		MatrixXd by_own(count, own);
		for (int j = 0; j < own; j++) {
			const size_t k = static_cast<size_t>(globals) + g * own + j;
			const double h = step_of(p[k]);
			moved[k] = p[k] + h;
			const bool ok_plus = q.residuals(moved, static_cast<int>(g), plus.data());
			moved[k] = p[k] - h;
			const bool ok_minus = q.residuals(moved, static_cast<int>(g), minus.data());
			moved[k] = p[k];
			if (!ok_plus || !ok_minus)
				return false;
			for (int i = 0; i < count; i++)
				by_own(i, j) = (plus[i] - minus[i]) / (2 * h);
		}
		const auto block_globals = by_globals.middleRows(begin, count);
		const auto block_r = all_r.segment(begin, count);
		ne.w[g] = block_globals.transpose() * by_own;
		ne.v[g] = by_own.transpose() * by_own;
		ne.eb[g] = by_own.transpose() * block_r;
	}
	return true;
}

/* The diagonal of J^T J, the scale of each parameter. */
VectorXd diagonal_of(const normal_equations &ne, int globals, int own)
{
	VectorXd d(globals + static_cast<Eigen::Index>(ne.v.size()) * own);
	d.head(globals) = ne.u.diagonal();
	for (size_t g = 0; g < ne.v.size(); g++)
		d.segment(globals + static_cast<Eigen::Index>(g) * own, own) = ne.v[g].diagonal();
	return d;
}

/*
 * The step x of (J^T J + lambda diag(scale)) x = -J^T r: each group's own
 * parameters eliminated (S = U - sum W V^-1 W^T), the globals solved, then
 * each group's by back-substitution. False when a block is not positive
 * definite.
 */
bool damped_step(const normal_equations &ne, int globals, int own, const VectorXd &scale,
		 double lambda, VectorXd &x)
{
	const size_t groups = ne.v.size();
	MatrixXd s = ne.u;
	s.diagonal() += lambda * scale.head(globals);
	VectorXd rhs = -ne.ea;
	std::vector<Eigen::LLT<MatrixXd>> own_factors(groups);
	for (size_t g = 0; g < groups && own > 0; g++) {
		MatrixXd v = ne.v[g];
		v.diagonal() +=
			lambda * scale.segment(globals + static_cast<Eigen::Index>(g) * own, own);
		own_factors[g].compute(v);
		if (own_factors[g].info() != Eigen::Success)
			return false;
		if (globals == 0)
			continue;
		const MatrixXd y = own_factors[g].solve(ne.w[g].transpose()).transpose();
		s.noalias() -= y * ne.w[g].transpose();
		rhs.noalias() += y * ne.eb[g];
	}
	x.resize(globals + static_cast<Eigen::Index>(groups) * own);
	if (globals > 0) {
		const Eigen::LLT<MatrixXd> factor(s);
		if (factor.info() != Eigen::Success)
			return false;
		x.head(globals) = factor.solve(rhs);
	}
	for (size_t g = 0; g < groups && own > 0; g++) {
		VectorXd b = -ne.eb[g];
		if (globals > 0)
			b.noalias() -= ne.w[g].transpose() * x.head(globals);
		x.segment(globals + static_cast<Eigen::Index>(g) * own, own) =
			own_factors[g].solve(b);
	}
	return x.allFinite();
}

/* J^T r, all parameters. */
VectorXd gradient_of(const normal_equations &ne, int globals, int own)
{
	VectorXd e(globals + static_cast<Eigen::Index>(ne.eb.size()) * own);
	e.head(globals) = ne.ea;
	for (size_t g = 0; g < ne.eb.size(); g++)
		e.segment(globals + static_cast<Eigen::Index>(g) * own, own) = ne.eb[g];
	return e;
}

} /* namespace */

int lsq_residual_count(const lsq_problem &problem)
{
	return offsets_of(problem).residuals;
}

lsq_outcome solve_least_squares(const lsq_problem &problem, std::vector<double> &params,
				int max_evaluations)
{
	const offsets o = offsets_of(problem);
	const int globals = problem.globals;
	const int own = problem.group_params;
	std::vector<double> r(o.residuals);
	if (!all_residuals(problem, o, params, r))
		return {0, false, NAN};
	double sum = sum_of_squares(r);
	int evaluations = 1;
	int iterations = 0;
	if (sum == 0 || params.empty())
		return {0, isfinite(sum), sum};

	normal_equations ne;
	VectorXd scale;
	double lambda = first_damping;
	double growth = 2;
	std::vector<double> trial(params.size());
	std::vector<double> trial_r(o.residuals);
	bool fresh = false; /* ne is at params */
	for (;;) {
		if (!fresh) {
			if (!normal_equations_at(problem, o, params, r, ne))
				return {iterations, false, sum};
			/* MINPACK's scaling: each parameter by the largest norm
			 * its Jacobian column has had, 1 where it is 0. */
			VectorXd d = diagonal_of(ne, globals, own);
			for (Eigen::Index i = 0; i < d.size(); i++)
				if (!(d[i] > 0))
					d[i] = 1;
			scale = iterations == 0 ? d : scale.cwiseMax(d);
			fresh = true;
			iterations++;
		}
		VectorXd x;
		const bool solved = damped_step(ne, globals, own, scale, lambda, x);
		double ratio = -1;
		bool better = false;
		if (solved) {
			const Eigen::Map<const VectorXd> p(params.data(), params.size());
			const double step_norm = x.cwiseProduct(scale.cwiseSqrt()).norm();
			const double params_norm = p.cwiseProduct(scale.cwiseSqrt()).norm();
			if (step_norm <= step_tolerance * params_norm)
				return {iterations, true, sum};
			for (size_t i = 0; i < params.size(); i++)
				trial[i] = params[i] + x[static_cast<Eigen::Index>(i)];
			evaluations++;
			const bool usable = all_residuals(problem, o, trial, trial_r);
			const double trial_sum = usable ? sum_of_squares(trial_r) : INFINITY;
			/* What the linear model promised: the sum of squares of
			 * r + J x is sum + x^T J^T r - lambda x^T D x. */
			const double promised = lambda * x.dot(scale.cwiseProduct(x)) -
						x.dot(gradient_of(ne, globals, own));
			const double reduction = isfinite(trial_sum) ? sum - trial_sum : -INFINITY;
			ratio = promised > 0 ? reduction / promised : -1;
			better = isfinite(trial_sum) && trial_sum < sum;
			const bool settled = fabs(reduction) <= reduction_tolerance * sum &&
					     promised <= reduction_tolerance * sum && ratio <= 2;
			if (better) {
				params.swap(trial);
				r.swap(trial_r);
				sum = trial_sum;
				fresh = false;
			}
			if (settled || sum == 0)
				return {iterations, true, sum};
		}
		if (better && ratio > 1e-4) {
			lambda *= std::max(1.0 / 3, 1 - pow(2 * ratio - 1, 3));
			growth = 2;
		} else {
			lambda *= growth;
			growth *= 2;
		}
		if (evaluations >= max_evaluations || !isfinite(lambda))
			return {iterations, false, sum};
	}
}

bool lsq_global_covariance(const lsq_problem &problem, const std::vector<double> &p,
			   std::vector<double> &covariance, double &sum_of_squares_out)
{
	const offsets o = offsets_of(problem);
	const int globals = problem.globals;
	const int own = problem.group_params;
	std::vector<double> r(o.residuals);
	normal_equations ne;
	if (!all_residuals(problem, o, p, r) || !normal_equations_at(problem, o, p, r, ne))
		return false;
	sum_of_squares_out = sum_of_squares(r);
	MatrixXd s = ne.u;
	for (size_t g = 0; g < ne.v.size() && own > 0; g++) {
		/* A pseudo-inverse, as a homography fitted to a degenerate view
		 * leaves its block singular. */
		const MatrixXd v_inverse =
			ne.v[g].completeOrthogonalDecomposition().pseudoInverse();
		s.noalias() -= ne.w[g] * v_inverse * ne.w[g].transpose();
	}
	const MatrixXd inverse = s.completeOrthogonalDecomposition().pseudoInverse();
	covariance.resize(static_cast<size_t>(globals) * globals);
	for (int a = 0; a < globals; a++)
		for (int b = 0; b < globals; b++)
			covariance[static_cast<size_t>(a) * globals + b] = inverse(a, b);
	return true;
}

} /* namespace lct */
