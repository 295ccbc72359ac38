#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace ordmap {

// A broken invariant of the document model. Thrown only when the tree or a caller breaks a rule
// that no input can break; the Python layer turns it into its internal-failure exception.
class InternalFailure : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

[[noreturn]] void internal_failure(std::string message);

// The failure for a position outside 0 to len - 1.
[[noreturn]] void index_out_of_bounds(std::size_t index, std::size_t len);

}  // namespace ordmap
