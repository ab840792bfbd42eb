#pragma once
// How one variable looks on the wire: its registers (or bit) by encoding and
// word order, and the value bytes a write of such registers gives. Numbers
// are converted, never reinterpreted: a W holding 7 reads as 7 in a uint32
// as well, and a write that does not fit the variable exactly is refused.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Record.h"

namespace tolsa::modbus {

enum class Encoding { kBool, kInt16, kUint16, kInt32, kUint32, kFloat32, kFloat64, kString };
// Byte order over the whole value, A the most significant byte: ABCD is big
// endian throughout, CDAB swaps the registers, BADC the bytes within each
// register, DCBA both. For a float64, CDAB reverses the four registers.
enum class Order { kABCD, kCDAB, kBADC, kDCBA };

struct Format {
    Encoding encoding = Encoding::kUint16;
    int registers = 1;  // the width: registers, or 1 bit for bool
    Order order = Order::kABCD;
};

// "int16", "string:8", ...: false when the text names no encoding.
bool ParseEncoding(const std::string& text, Format& format);
bool ParseOrder(const std::string& text, Order& order);
std::string EncodingName(const Format& format);
const char* OrderName(Order order);

// Empty when every value of the letter is held exactly (float32 for D is the
// one rounding case, on reads only); otherwise why not.
std::string FitsLetter(const Format& format, char type);

// The value of a record as `format.registers` registers (for bool: one
// word, 0 or 1). The letter must fit the format (FitsLetter).
void Encode(const Format& format, const codec::Record& record, uint16_t* words);

struct Decoded {
    bool ok = false;
    std::string why;  // when !ok: what does not fit
    std::array<unsigned char, codec::kValueBytes> bytes{};
};

// The value bytes that `format.registers` written registers (for bool: one
// word, 0 or 1) give a variable of this letter, or why they do not fit it.
Decoded Decode(const Format& format, char type, const uint16_t* words);

}  // namespace tolsa::modbus
