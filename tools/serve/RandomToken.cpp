/*
 * Builds a lowercase hex token from std::random_device; each 32-bit draw gives eight hex digits,
 * byte by byte from its low byte and high nibble first, and the text is cut to 32 characters.
 */
#include "WebServer.h"

#include <random>

namespace tolsa::serve {

std::string RandomToken() {
    std::random_device device;
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 8; ++i) {
        const uint32_t word = device();
        for (int shift = 0; shift < 32; shift += 8) {
            token += digits[(word >> (shift + 4)) & 15];
            token += digits[(word >> shift) & 15];
        }
    }
    return token.substr(0, 32);
}

}  // namespace tolsa::serve
