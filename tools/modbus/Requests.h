#pragma once
// One Modbus TCP request, taken apart and answered from the register bank.
// The values a read returns are put into a libmodbus mapping, so that
// modbus_reply frames the response as libmodbus's own server would; a
// refusal comes back as the exception code for modbus_reply_exception.

#include <cstdint>

#include <modbus/modbus.h>

#include "RegisterBank.h"

namespace tolsa::modbus {

inline constexpr int kHeaderBytes = 7;  // MBAP: transaction, protocol, length, unit
inline constexpr int kMaxAduBytes = 260;

// The length of the request whose first bytes are `adu` (at least 6 of
// them); 0 when they are no Modbus TCP header.
int FrameLength(const uint8_t* adu);

// A mapping that spans every address, for Answer to fill.
modbus_mapping_t* NewFullMapping();

struct Served {
    const RegisterBank* bank = nullptr;  // null while there is no area
    Variables* variables = nullptr;
    int unit = 1;
};

// Checks and carries out the request in `adu` (a whole frame); writes reach
// the variables here, before the reply is sent.
Outcome Answer(const uint8_t* adu, int length, const Served& served, modbus_mapping_t* mapping);

}  // namespace tolsa::modbus
