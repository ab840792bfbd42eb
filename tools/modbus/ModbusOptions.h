#pragma once
// The command line of tolsa-modbus and its exit statuses.

#include <string>
#include <vector>

#include "Server.h"

namespace tolsa::modbus {

extern const char* const kHelp;

struct ModbusOptions {
    bool help = false;
    bool printMap = false;
    std::vector<std::string> patterns;  // of --print-map
    std::string mapFile;
    bool checkOnly = false;
    bool listenGiven = false;
    ServerSettings server;
};

// Fills `options`; the problem when the command line is wrong.
std::string ParseModbusArguments(const std::vector<std::string>& arguments, ModbusOptions& options);

}  // namespace tolsa::modbus
