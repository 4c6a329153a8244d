#pragma once
// The ZIP format's numbers that the writer and the reader share (APPNOTE 6.3).

#include <cstdint>

namespace varkonda::zip {

constexpr std::uint32_t HELYI_SIG = 0x04034b50;
constexpr std::uint32_t KOZPONTI_SIG = 0x02014b50;
constexpr std::uint32_t VEG_SIG = 0x06054b50;
constexpr std::uint32_t ZIP64_VEG_SIG = 0x06064b50;
constexpr std::uint32_t ZIP64_MUTATO_SIG = 0x07064b50;
constexpr std::uint32_t LEIRO_SIG = 0x08074b50;
constexpr std::uint32_t TELE32 = 0xFFFFFFFF; // the field's value lives in the Zip64 extra field
constexpr unsigned ZIP64_EXTRA = 0x0001;
constexpr unsigned DEFLATE = 8;

} // namespace varkonda::zip
