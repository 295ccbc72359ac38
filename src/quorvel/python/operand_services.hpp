#pragma once

// How the engine reads references and documents met as operands (see engine/operands.hpp).

namespace operand_services {

// Installs the services; called when the module starts.
void install() noexcept;

}  // namespace operand_services
