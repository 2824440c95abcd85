/*
 * Reads and writes the x87 control word and MXCSR with inline assembly, converts between
 * command-line text, Rounding codes and control-word fields, and turns both registers into
 * readable descriptions. ScopedFpSetting snapshots both registers when it is built, writes only
 * the fields the setting names, and on destruction puts the saved controls back while keeping any
 * exception flags raised in between. Both registers use the same two-bit rounding encoding, so one
 * code is shifted into each.
 */
#include "hostkit/fp_setting.h"

#include <stdio.h>

#include "hostkit/fp_flags.h"
#include "numerics/x87_control_word.h"

namespace hostkit {

namespace {

// "round to nearest", "round down", "round up", "round toward zero".
std::string rounding_words(unsigned code)
{
    // Indexed by the same code as kRoundingNames, so code 2 gives "round up" and code 3 "round
    // toward zero"; the `& 3` keeps any code within the four entries.
    static const char* const prepositions[] = {"to ", "", "", "toward "};
    return std::string("round ") + prepositions[code & 3] + kRoundingNames[code & 3];
}

std::string exception_words(unsigned masks)
{
    // Compares only the mask bits; the caller passes the x87 control word as is, or MXCSR shifted
    // down so that its masks land in bits 0-5.
    if ((masks & X87_EXCEPTION_MASKS) == X87_EXCEPTION_MASKS)
        return "exceptions masked";
    char text[64];
    snprintf(text, sizeof text, "some exceptions unmasked (mask bits 0x%02X)", masks & X87_EXCEPTION_MASKS);
    return text;
}

}  // namespace

std::optional<int> parse_precision(const std::string& text)
{
    // Only these three exact strings pass, so " 53" or "053" give nothing and stoi never sees text
    // it cannot convert.
    if (text == "24" || text == "53" || text == "64")
        return std::stoi(text);
    return std::nullopt;
}

const char* rounding_name(Rounding rounding)
{
    return kRoundingNames[static_cast<unsigned>(rounding) & 3];
}

std::optional<Rounding> parse_rounding(const std::string& text)
{
    // The matching index becomes the Rounding value, which works because kRoundingNames lists the
    // names in code order.
    for (unsigned code = 0; code < 4; ++code)
        if (text == kRoundingNames[code])
            return static_cast<Rounding>(code);
    return std::nullopt;
}

uint16_t x87_control_word()
{
    uint16_t control_word;
    __asm__ __volatile__("fnstcw %0" : "=m"(control_word));
    return control_word;
}

void set_x87_control_word(uint16_t control_word)
{
    __asm__ __volatile__("fldcw %0" : : "m"(control_word));
}

uint32_t mxcsr()
{
    uint32_t value;
    __asm__ __volatile__("stmxcsr %0" : "=m"(value));
    return value;
}

void set_mxcsr(uint32_t value)
{
    __asm__ __volatile__("ldmxcsr %0" : : "m"(value));
}

uint16_t x87_precision_control(int precision_bits)
{
    // Anything other than 24 or 53 yields the 64-bit field.
    return precision_bits == 24 ? X87_PRECISION_24 : precision_bits == 53 ? X87_PRECISION_53 : X87_PRECISION_64;
}

int x87_precision_bits(uint16_t control_word)
{
    const uint16_t field = control_word & X87_PRECISION_MASK;
    return field == X87_PRECISION_24 ? 24 : field == X87_PRECISION_53 ? 53 : 64;
}

Rounding x87_rounding(uint16_t control_word)
{
    return static_cast<Rounding>((control_word & X87_ROUNDING_MASK) >> X87_ROUNDING_SHIFT);
}

std::string describe_x87_control_word(uint16_t control_word)
{
    // Indexed by the two-bit precision field; the second entry is the reserved encoding.
    static const char* const precision[] = {"24-bit precision", "reserved precision", "53-bit precision",
                                            "64-bit precision"};
    return std::string(precision[(control_word & X87_PRECISION_MASK) >> X87_PRECISION_SHIFT]) + ", " +
           rounding_words(static_cast<unsigned>(x87_rounding(control_word))) + ", " + exception_words(control_word);
}

std::string describe_mxcsr(uint32_t value)
{
    // Example: the MXCSR value 0x1F80 has rounding code 0, giving "round to nearest", and shifting
    // it down by 7 puts all six masks in bits 0-5, giving "exceptions masked".
    std::string text = rounding_words((value & kMxcsrRoundingMask) >> kMxcsrRoundingShift);
    text += ", " + exception_words(value >> kMxcsrMaskShift);
    // Either flush-to-zero or denormals-are-zero produces this phrase.
    if (value & (kMxcsrFlushToZero | kMxcsrDenormalsAreZero))
        text += ", subnormals flushed to zero";
    return text;
}

ScopedFpSetting::ScopedFpSetting(const FpSetting& setting)
    : changed_(!setting.empty()), saved_control_word_(x87_control_word()), saved_mxcsr_(mxcsr())
{
    // An empty setting writes nothing, and the destructor then leaves both registers alone as
    // well.
    if (!changed_)
        return;
    uint16_t control_word = saved_control_word_;
    uint32_t sse = saved_mxcsr_;
    // Precision exists only on the x87 unit; MXCSR has no precision field.
    if (setting.precision_bits)
        control_word = static_cast<uint16_t>((control_word & ~X87_PRECISION_MASK) |
                                             x87_precision_control(*setting.precision_bits));
    if (setting.rounding) {
        const unsigned code = static_cast<unsigned>(*setting.rounding);
        control_word = static_cast<uint16_t>((control_word & ~X87_ROUNDING_MASK) | (code << X87_ROUNDING_SHIFT));
        // The same code goes into both registers, so x87 and SSE arithmetic round alike.
        sse = (sse & ~kMxcsrRoundingMask) | (code << kMxcsrRoundingShift);
    }
    set_x87_control_word(control_word);
    set_mxcsr(sse);
}

ScopedFpSetting::~ScopedFpSetting()
{
    if (!changed_)
        return;
    // The saved control word goes back whole: precision, rounding and masks.
    set_x87_control_word(saved_control_word_);
    // The flags the calls raised stay; the controls go back.
    set_mxcsr((saved_mxcsr_ & ~kExceptionFlags) | (mxcsr() & kExceptionFlags));
}

}  // namespace hostkit
