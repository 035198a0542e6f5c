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

}  // namespace tavolimbra
