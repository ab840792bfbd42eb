#pragma once
// The one call of the bridge that differs between the platforms.

#include <string>

namespace tolsa::bridge {

// This machine's host name, or "localhost" when it has none.
std::string HostName();

}  // namespace tolsa::bridge
