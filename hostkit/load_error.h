// Why a file could not be taken on as a function module.
#pragma once

#include <stdexcept>
#include <string>

namespace hostkit {

class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace hostkit
