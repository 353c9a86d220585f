#pragma once
// The broker's settings from the process environment: the socket folder from
// $XDG_RUNTIME_DIR, the program clients start (this executable), and, only for
// tests, a fake wall clock read from the file TRELVIK_BROKER_CLOCK_FILE names.
#include <filesystem>

#include "backend/broker/broker.hpp"

namespace trelvik::backend {

BrokerOptions broker_options_from_environment(const std::filesystem::path& data_dir);

}  // namespace trelvik::backend
