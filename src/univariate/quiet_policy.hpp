// The Boost.Math policy of the univariate routines: no exceptions, no errno and no promotion
// to long double; an argument outside a function's domain gives NaN, an underflow 0.
#pragma once

#include <boost/math/policies/policy.hpp>

namespace tavolimbra {

using quiet_policy = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::pole_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::underflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>,
    boost::math::policies::rounding_error<boost::math::policies::ignore_error>,
    boost::math::policies::promote_double<false>>;

// The core's distribution functions: no exceptions on domain, pole, overflow, underflow or
// evaluation errors (NaN, the infinity, 0); doubles promoted to long double inside, and the
// same without that promotion where double precision keeps the accuracy.
using ignore_errors_policy = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::pole_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::underflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>>;
using ignore_errors_double_policy =
    boost::math::policies::normalise<ignore_errors_policy,
                                     boost::math::policies::promote_double<false>>::type;

}  // namespace tavolimbra
