/*
 * Gathers the peer functions into two tables, one for ln B and one for B, each with glibc, R, GSL
 * and Boost in that order, and joins the four libraries' versions into one line.
 */
#include "comparison/peers.h"

namespace comparison {

const std::vector<Peer>& log_beta_peers()
{
    // Built once on first call and kept for the program's life, so callers may keep the returned
    // reference.
    static const std::vector<Peer> peers = {
        {"glibc lgamma sum", "lgamma(a) + lgamma(b) - lgamma(a + b)", glibc_lgamma_sum},
        {"R lbeta", "lbeta(a, b)", comparison_r_lbeta},
        {"GSL lnbeta", "gsl_sf_lnbeta_e(a, b, &r)", gsl_lnbeta},
        {"Boost lgamma sum", "lgamma(a) + lgamma(b) - lgamma(a + b), boost::math", boost_lgamma_sum},
    };
    return peers;
}

const std::vector<Peer>& beta_peers()
{
    static const std::vector<Peer> peers = {
        {"glibc exp(lgamma sum)", "exp(lgamma(a) + lgamma(b) - lgamma(a + b))", glibc_exp_lgamma_sum},
        {"R beta", "beta(a, b)", comparison_r_beta},
        {"GSL beta", "gsl_sf_beta_e(a, b, &r)", gsl_beta},
        {"Boost beta", "boost::math::beta(a, b)", boost_beta},
    };
    return peers;
}

std::string peer_versions()
{
    // Names the libraries in the same order as the rows of both tables.
    return "glibc " + glibc_version() + ", R's standalone math library " + comparison_r_version() + ", GSL " +
           gsl_version_text() + ", Boost " + boost_version();
}

}  // namespace comparison
