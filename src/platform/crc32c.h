// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78, as iSCSI and ext4
// compute it) of a byte string: with the processor's crc32 instruction
// where it has one (x86-64 with SSE4.2), else eight bytes a step by tables.
#ifndef VORNEL_PLATFORM_CRC32C_H_
#define VORNEL_PLATFORM_CRC32C_H_

#include <cstdint>
#include <span>

namespace vornel::platform {

std::uint32_t crc32c(std::span<const std::uint8_t> bytes);

// The same by tables alone, whatever the processor.
std::uint32_t crc32c_by_tables(std::span<const std::uint8_t> bytes);

}  // namespace vornel::platform

#endif  // VORNEL_PLATFORM_CRC32C_H_
