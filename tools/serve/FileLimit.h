#pragma once
// How many descriptors the server may hold: every connection is one.

#include <cstddef>

namespace tolsa::serve {

// Raises the soft limit on open files to the hard one where there is such a
// limit, and returns the limit now (a large number where there is none).
std::size_t RaiseFileLimit();

}  // namespace tolsa::serve
