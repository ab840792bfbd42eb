/*
 * Converts between a record's value bytes and Modbus registers. Encode turns the record into a
 * number or text and writes it big-endian into a scratch buffer, then ToRegisters lays that buffer
 * out as words by the format's word order. Decode runs FromRegisters to undo this, reads the
 * number back and hands it to StoreInteger or StoreBytes, which refuse anything the letter cannot
 * hold exactly. ParseEncoding, ParseOrder and the name functions translate the map's text, and
 * FitsLetter checks a letter against an encoding before rows are served.
 */
#include "Encoding.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace tolsa::modbus {

namespace {

// A string spans at most as many registers as the value bytes fill, at two bytes per register.
constexpr int kMaxStringRegisters = codec::kValueBytes / 2;

struct Range {
    long long low, high;
};

// The integers a letter holds; false for letters that hold none.
bool IntegerRange(char type, Range& range) {
    switch (type) {
        case 'B': case 'H': case 'O': range = {0, 255}; return true;
        case 'M': case 'W': range = {0, 65535}; return true;
        case 'L': range = {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}; return true;
        default: return false;
    }
}

// The integers an encoding carries exactly.
Range EncodingRange(Encoding encoding) {
    switch (encoding) {
        case Encoding::kBool: return {0, 1};
        case Encoding::kInt16: return {-32768, 32767};
        case Encoding::kUint16: return {0, 65535};
        case Encoding::kInt32: return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
        case Encoding::kUint32: return {0, std::numeric_limits<uint32_t>::max()};
        // This is the span in which a float32's 24-bit significand holds every integer exactly. An
        // L letter therefore fails FitsLetter against float32, while B, H, O, M and W pass.
        case Encoding::kFloat32: return {-(1LL << 24), 1LL << 24};
        // For float64 the 53-bit significand bounds the exact integers.
        default: return {-(1LL << 53), 1LL << 53};
    }
}

std::string RangeText(const Range& range) {
    return std::to_string(range.low) + " to " + std::to_string(range.high);
}

std::string NumberText(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// A register's position in the value (0 the most significant) and whether
// its two bytes are swapped, for register i of n.
int SourceRegister(Order order, int i, int n) {
    // CDAB and DCBA take the registers from the far end. With n = 2, output register 0 gets value
    // bytes C, D and register 1 gets A, B; with n = 4 (float64) all four registers are reversed.
    return order == Order::kCDAB || order == Order::kDCBA ? n - 1 - i : i;
}
bool SwapsBytes(Order order) { return order == Order::kBADC || order == Order::kDCBA; }

// Each output word is built from its source register's two bytes, swapped for BADC and DCBA. For
// value bytes 12 34 56 78, CDAB gives the words 0x5678, 0x1234 and BADC gives 0x3412, 0x7856.
void ToRegisters(const Format& format, const unsigned char* big, uint16_t* words) {
    const int n = format.registers;
    for (int i = 0; i < n; ++i) {
        const int at = 2 * SourceRegister(format.order, i, n);
        const unsigned high = big[at], low = big[at + 1];
        words[i] = static_cast<uint16_t>(SwapsBytes(format.order) ? low << 8 | high : high << 8 | low);
    }
}

// This is the exact inverse of ToRegisters, so words that were read and written back unchanged
// give the same big-endian bytes.
void FromRegisters(const Format& format, const uint16_t* words, unsigned char* big) {
    const int n = format.registers;
    for (int i = 0; i < n; ++i) {
        const int at = 2 * SourceRegister(format.order, i, n);
        const auto high = static_cast<unsigned char>(words[i] >> 8), low = static_cast<unsigned char>(words[i]);
        big[at] = SwapsBytes(format.order) ? low : high;
        big[at + 1] = SwapsBytes(format.order) ? high : low;
    }
}

void PutBig(uint64_t bits, int bytes, unsigned char* big) {
    // Writes the low `bytes` bytes of bits, most significant first, and drops the higher bits. A
    // negative integer therefore comes out in two's complement: -5 in two bytes is FF FB.
    for (int i = bytes - 1; i >= 0; --i, bits >>= 8) big[i] = static_cast<unsigned char>(bits);
}

uint64_t GetBig(const unsigned char* big, int bytes) {
    uint64_t bits = 0;
    // Reads the bytes most significant first. Signed encodings get their sign from the caller's
    // cast to a signed type of the same width.
    for (int i = 0; i < bytes; ++i) bits = bits << 8 | big[i];
    return bits;
}

template <typename T>
T Load(const codec::Record& record) {
    T value;
    // memcpy reads the first sizeof(T) value bytes as a T without needing any alignment of the
    // record's storage.
    std::memcpy(&value, record.value.data(), sizeof value);
    return value;
}

long long IntegerOf(const codec::Record& record) {
    switch (record.type) {
        case 'B': case 'H': case 'O': return record.value[0];
        case 'M': case 'W': return Load<uint16_t>(record);
        // Every letter not listed above is read as a signed 32-bit value, which matches L's range
        // in IntegerRange.
        default: return Load<int32_t>(record);
    }
}

template <typename T>
void StoreBytes(T value, Decoded& decoded) {
    // Only sizeof(T) bytes are set; the rest of the value bytes stay zero, because Decoded's array
    // starts zeroed.
    std::memcpy(decoded.bytes.data(), &value, sizeof value);
    decoded.ok = true;
}

Decoded Refuse(std::string why) {
    Decoded decoded;
    decoded.why = std::move(why);
    return decoded;
}

// An integer into an integer letter, refused out of its range.
Decoded StoreInteger(char type, long long value) {
    Range range{};
    IntegerRange(type, range);
    // The range checked is the letter's, not the encoding's. A uint16 register holding 300 is
    // refused for a B variable, whose range is 0 to 255.
    if (value < range.low || value > range.high)
        return Refuse(std::to_string(value) + " does not fit type " + std::string(1, type) + " (" + RangeText(range) + ")");
    Decoded decoded;
    switch (type) {
        case 'B': case 'H': case 'O': StoreBytes(static_cast<uint8_t>(value), decoded); break;
        case 'M': case 'W': StoreBytes(static_cast<uint16_t>(value), decoded); break;
        default: StoreBytes(static_cast<int32_t>(value), decoded); break;
    }
    return decoded;
}

}  // namespace

// Exact names come first: float64 is 4 registers wide, the 32-bit kinds 2, and every other name,
// bool included, 1. Then "string:N" is accepted when N is a plain decimal from 1 to
// kMaxStringRegisters with nothing after it. "string:8" gives 8 registers, while "string:",
// "string:8x" and "string:0" are refused. format.order is left as it was.
bool ParseEncoding(const std::string& text, Format& format) {
    static const std::pair<const char*, Encoding> kNames[] = {
        {"bool", Encoding::kBool},     {"int16", Encoding::kInt16},     {"uint16", Encoding::kUint16},
        {"int32", Encoding::kInt32},   {"uint32", Encoding::kUint32},   {"float32", Encoding::kFloat32},
        {"float64", Encoding::kFloat64}};
    for (const auto& [name, encoding] : kNames) {
        if (text != name) continue;
        format.encoding = encoding;
        format.registers = encoding == Encoding::kFloat64 ? 4
                           : encoding == Encoding::kInt32 || encoding == Encoding::kUint32 || encoding == Encoding::kFloat32
                               ? 2
                               : 1;
        return true;
    }
    constexpr std::string_view prefix = "string:";
    if (text.compare(0, prefix.size(), prefix) != 0) return false;
    int count = 0;
    const char* first = text.data() + prefix.size();
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, count);
    if (first == last || error != std::errc() || end != last || count < 1 || count > kMaxStringRegisters) return false;
    format.encoding = Encoding::kString;
    format.registers = count;
    return true;
}

bool ParseOrder(const std::string& text, Order& order) {
    static const std::pair<const char*, Order> kNames[] = {
        {"ABCD", Order::kABCD}, {"CDAB", Order::kCDAB}, {"BADC", Order::kBADC}, {"DCBA", Order::kDCBA}};
    for (const auto& [name, value] : kNames) {
        if (text == name) {
            order = value;
            return true;
        }
    }
    return false;
}

std::string EncodingName(const Format& format) {
    switch (format.encoding) {
        case Encoding::kBool: return "bool";
        case Encoding::kInt16: return "int16";
        case Encoding::kUint16: return "uint16";
        case Encoding::kInt32: return "int32";
        case Encoding::kUint32: return "uint32";
        case Encoding::kFloat32: return "float32";
        case Encoding::kFloat64: return "float64";
        default: return "string:" + std::to_string(format.registers);
    }
}

const char* OrderName(Order order) {
    switch (order) {
        case Order::kCDAB: return "CDAB";
        case Order::kBADC: return "BADC";
        case Order::kDCBA: return "DCBA";
        default: return "ABCD";
    }
}

// The checks run in this order: a $ letter takes only strings, strings take only $, D takes only
// float32 or float64, and every other letter must be an integer letter whose whole range the
// encoding carries. For example, W (0 to 65535) fails against int16 (-32768 to 32767) and passes
// against uint16.
std::string FitsLetter(const Format& format, char type) {
    const std::string letter = "type " + std::string(1, type);
    const std::string encoding = EncodingName(format);
    if (type == '$')
        return format.encoding == Encoding::kString ? std::string()
                                                    : encoding + " cannot hold text: a " + letter + " variable takes string:N";
    if (format.encoding == Encoding::kString) return encoding + " holds text, not a " + letter + " value";
    if (type == 'D')
        return format.encoding == Encoding::kFloat32 || format.encoding == Encoding::kFloat64
                   ? std::string()
                   : encoding + " cannot hold the fractions of a " + letter + " value: use float32 or float64";
    Range letterRange{};
    // A letter that is neither $, D nor an integer letter has no register form at all.
    if (!IntegerRange(type, letterRange)) return letter + " has no register encoding";
    const Range carried = EncodingRange(format.encoding);
    if (format.encoding == Encoding::kBool) return {};  // reads as zero or not
    if (letterRange.low < carried.low || letterRange.high > carried.high)
        return encoding + " cannot hold every " + letter + " value (" + RangeText(letterRange) + ")";
    return {};
}

void Encode(const Format& format, const codec::Record& record, uint16_t* words) {
    // The buffer starts zeroed, so a short text is padded with zero bytes in its remaining
    // registers.
    unsigned char big[codec::kValueBytes] = {};
    const int bytes = 2 * format.registers;
    switch (format.encoding) {
        // bool writes its one word directly and skips the byte reordering, since word order means
        // nothing for a bit.
        case Encoding::kBool: words[0] = IntegerOf(record) != 0 ? 1 : 0; return;
        case Encoding::kString: {
            // Text ends at the first zero byte or at the end of the value bytes, and is then cut
            // to the registers given. A longer text in string:8 sends only its first 16 bytes.
            const int text = static_cast<int>(strnlen(reinterpret_cast<const char*>(record.value.data()), codec::kValueBytes));
            std::memcpy(big, record.value.data(), static_cast<std::size_t>(std::min(text, bytes)));
            break;
        }
        case Encoding::kFloat32: {
            // A non-D letter in a float encoding is converted from its integer value, not
            // reinterpreted, so a W holding 7 sends 7.0f.
            const float value = record.type == 'D' ? static_cast<float>(Load<double>(record))
                                                   : static_cast<float>(IntegerOf(record));
            uint32_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            PutBig(bits, 4, big);
            break;
        }
        case Encoding::kFloat64: {
            const double value = record.type == 'D' ? Load<double>(record) : static_cast<double>(IntegerOf(record));
            uint64_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            PutBig(bits, 8, big);
            break;
        }
        // Integer encodings write the value in 2 or 4 bytes, with negative values in two's
        // complement.
        default: PutBig(static_cast<uint64_t>(IntegerOf(record)), bytes, big); break;
    }
    ToRegisters(format, big, words);
}

Decoded Decode(const Format& format, char type, const uint16_t* words) {
    // bool is decoded before any reordering, because only words[0] counts: any nonzero word stores
    // 1.
    if (format.encoding == Encoding::kBool) return StoreInteger(type, words[0] != 0 ? 1 : 0);
    unsigned char big[codec::kValueBytes] = {};
    FromRegisters(format, words, big);
    const int bytes = 2 * format.registers;
    switch (format.encoding) {
        case Encoding::kString: {
            // The text ends at the first zero byte or after all 2*N bytes. It is refused when
            // longer than kStringChars, and the bytes past it stay zero.
            const auto text = strnlen(reinterpret_cast<const char*>(big), static_cast<std::size_t>(bytes));
            if (text > static_cast<std::size_t>(codec::kStringChars))
                return Refuse("the text is " + std::to_string(text) + " bytes long; at most " +
                              std::to_string(codec::kStringChars) + " fit");
            Decoded decoded;
            std::memcpy(decoded.bytes.data(), big, text);
            decoded.ok = true;
            return decoded;
        }
        // The int16_t cast restores the sign, so 0xFFFF becomes -1, which StoreInteger then
        // refuses for any unsigned letter.
        case Encoding::kInt16: return StoreInteger(type, static_cast<int16_t>(GetBig(big, 2)));
        case Encoding::kUint16: return StoreInteger(type, static_cast<long long>(GetBig(big, 2)));
        case Encoding::kInt32: return StoreInteger(type, static_cast<int32_t>(GetBig(big, 4)));
        case Encoding::kUint32: return StoreInteger(type, static_cast<long long>(GetBig(big, 4)));
        default: break;
    }
    double value;
    if (format.encoding == Encoding::kFloat32) {
        const auto bits = static_cast<uint32_t>(GetBig(big, 4));
        float single;
        std::memcpy(&single, &bits, sizeof single);
        value = single;
    } else {
        const uint64_t bits = GetBig(big, 8);
        std::memcpy(&value, &bits, sizeof value);
    }
    if (type == 'D') {
        Decoded decoded;
        StoreBytes(value, decoded);
        return decoded;
    }
    // A float into an integer variable: whole numbers only, never rounded.
    if (!std::isfinite(value) || std::trunc(value) != value)
        return Refuse(NumberText(value) + " is not a whole number, and type " + std::string(1, type) + " holds integers");
    if (std::fabs(value) > 4e9) {  // beyond every integer letter, and beyond a cast's reach
        Range range{};
        IntegerRange(type, range);
        return Refuse(NumberText(value) + " does not fit type " + std::string(1, type) + " (" + RangeText(range) + ")");
    }
    // The cast is exact because the value is whole and within 4e9. StoreInteger still checks the
    // letter's range, so -1.0 is refused for W.
    return StoreInteger(type, static_cast<long long>(value));
}

}  // namespace tolsa::modbus
