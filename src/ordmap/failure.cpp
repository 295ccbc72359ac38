/*
 * Raises broken-invariant failures as InternalFailure; the bounds failure first builds a message
 * naming length and index.
 */
#include "ordmap/failure.hpp"

#include <utility>

namespace ordmap {

void internal_failure(std::string message) {
    throw InternalFailure(std::move(message));
}

void index_out_of_bounds(std::size_t index, std::size_t len) {
    internal_failure("index out of bounds: the len is " + std::to_string(len) +
                     " but the index is " + std::to_string(index));
}

}  // namespace ordmap
