/*
 * Draws 16 random bytes, sets the UUID marker bits and writes them out as hex.
 */
#include "sessions/session_id.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <sys/random.h>

Result<std::string> make_session_id()
{
    std::array<std::uint8_t, 16> bytes {};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // May return fewer bytes than asked or be interrupted, hence the loop.
        ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Error::from_errno("getrandom");
        }
        filled += static_cast<std::size_t>(n);
    }
    // Only the high bits change: 0xA7 becomes 0x47 here, and 0xFF becomes 0xBF in byte 8.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // Version 4.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant.

    static constexpr char hex_digits[] = "0123456789abcdef";
    std::string id;
    id.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Gives groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            id.push_back('-');
        id.push_back(hex_digits[bytes[i] >> 4]);
        id.push_back(hex_digits[bytes[i] & 0x0F]);
    }
    return id;
}
