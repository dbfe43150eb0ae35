#pragma once

#include <stdexcept>

// A store that cannot do what was asked (database unreachable, disk full, corrupt file).
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
