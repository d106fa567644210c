// SHA-256 (FIPS 180-4), for the checksums of a backup's manifest: each file
// of a data set is hashed as it is read, in pieces of any size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvanel::backup {

class Sha256 {
  public:
    Sha256();
    // Adds n more bytes to the message.
    void update(const void* data, size_t n);
    // The digest of the whole message, as 64 lowercase hexadecimal digits.
    // Ends the hash: update and hex must not be called again.
    std::string hex();

    // The digest of one piece of text, for short messages.
    static std::string of(const std::string& bytes);

  private:
    void block(const uint8_t* p);
    std::array<uint32_t, 8> h_;
    std::array<uint8_t, 64> buffer_{};
    size_t buffered_ = 0;
    uint64_t length_ = 0;  // bytes so far
};

}  // namespace corvanel::backup
