/*
 * Publishes the services table so that every later acquiring load sees it filled in.
 */
#include "quorvel/engine/operands.hpp"

namespace operands {

void install(const Services& services) noexcept {
    detail::installed.store(&services, std::memory_order_release);
}

}  // namespace operands
