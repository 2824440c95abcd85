// The libraries a user would pick instead of the module, each behind a
// plain function of two doubles.  Every peer lives in a translation unit
// of its own, so a benchmark calls each of them as an ordinary function,
// the way the module's callback is called, and nothing of one peer is
// inlined into a timing loop.
#pragma once

#include <string>
#include <vector>

namespace comparison {

using Function = double (*)(double, double);

struct Peer {
    const char* name;     // as the tables show it: "R lbeta"
    const char* call;     // what it computes: "lbeta(a, b)"
    Function function;
};

// ln B(a, b): the plain sum of glibc's lgamma, R's lbeta, GSL's
// gsl_sf_lnbeta_e and the plain sum of Boost.Math's lgamma.
const std::vector<Peer>& log_beta_peers();

// B(a, b): e to the plain glibc sum, R's beta, GSL's gsl_sf_beta_e and
// Boost.Math's beta.
const std::vector<Peer>& beta_peers();

// The libraries' versions, as the tables name them: "glibc 2.36, R's
// standalone math library 4.2.2, GSL 2.7.1, Boost 1.74".
std::string peer_versions();
std::string glibc_version();
std::string gsl_version_text();
std::string boost_version();

// glibc's log(a) alone: one logarithm per call.
double glibc_log(double a, double b);

// The peers one by one.
double glibc_lgamma_sum(double a, double b);
double glibc_exp_lgamma_sum(double a, double b);
double gsl_lnbeta(double a, double b);
double gsl_beta(double a, double b);
double boost_lgamma_sum(double a, double b);
double boost_beta(double a, double b);

}  // namespace comparison

// R's, in C (peer_rmath.c): Rmath.h clashes with C++'s names.
extern "C" double comparison_r_lbeta(double a, double b);
extern "C" double comparison_r_beta(double a, double b);
extern "C" const char* comparison_r_version(void);
