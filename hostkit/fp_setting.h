// The floating-point setting a host's thread calls the module under: the
// x87 precision and rounding direction, and the SSE rounding direction.
// The module computes at whatever setting its caller has, and hosts
// differ (most 32-bit Windows hosts run at 53-bit precision), so the host
// of our own can take on any of them to reproduce what a host computes.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>

namespace hostkit {

enum class Rounding { nearest = 0, down = 1, up = 2, zero = 3 };  // the x87 and SSE encoding

// Each direction's name, as the command line takes it and a setting is
// written ("nearest/64"), in the order of the codes.
inline constexpr const char* kRoundingNames[4] = {"nearest", "down", "up", "zero"};
const char* rounding_name(Rounding rounding);

// What is to change; an empty part leaves the thread's own setting.
struct FpSetting {
    std::optional<int> precision_bits;  // 24, 53 or 64
    std::optional<Rounding> rounding;   // both the x87 unit and SSE

    bool empty() const { return !precision_bits && !rounding; }
};

// "24" -> 24 and the like; nothing for anything else.
std::optional<int> parse_precision(const std::string& text);
std::optional<Rounding> parse_rounding(const std::string& text);

uint16_t x87_control_word();
void set_x87_control_word(uint16_t control_word);
uint32_t mxcsr();
void set_mxcsr(uint32_t value);

// The precision field of the control word for 24, 53 or 64 bits, and
// back: the precision and the rounding a control word sets (the reserved
// precision field reads as 64 bits).
uint16_t x87_precision_control(int precision_bits);
int x87_precision_bits(uint16_t control_word);
Rounding x87_rounding(uint16_t control_word);

// "64-bit precision, round to nearest, exceptions masked" and the like.
std::string describe_x87_control_word(uint16_t control_word);
std::string describe_mxcsr(uint32_t value);

// Puts `setting` in force on the calling thread for the object's life,
// then puts back what was there.
class ScopedFpSetting {
public:
    explicit ScopedFpSetting(const FpSetting& setting);
    ~ScopedFpSetting();
    ScopedFpSetting(const ScopedFpSetting&) = delete;
    ScopedFpSetting& operator=(const ScopedFpSetting&) = delete;

private:
    bool changed_;
    uint16_t saved_control_word_;
    uint32_t saved_mxcsr_;
};

}  // namespace hostkit
