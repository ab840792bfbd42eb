#pragma once
// The map `--print-map` writes: the variables given in holding registers at
// consecutive addresses from 0, by their letter's width, in order ABCD and
// read-only. Letters with no register encoding are left out.

#include <string>
#include <vector>

#include "Record.h"

namespace tolsa::modbus {

std::string DefaultMapText(const std::vector<codec::Record>& records);

}  // namespace tolsa::modbus
