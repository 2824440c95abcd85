// What the instruction at a trap's address is, read from its bytes.
#pragma once

// The instruction at pc compares: (u)comisd/(u)comiss, cmpsd and the like,
// VEX-encoded or not, or an x87 fcom/fucom family instruction.
inline bool is_comparison(const unsigned char* p)
{
    while (*p == 0x66 || *p == 0xF2 || *p == 0xF3)
        ++p;
#if defined(__x86_64__)
    if ((*p & 0xF0) == 0x40)
        ++p;
#endif
    unsigned opcode;
    if (*p == 0xC5) {
        opcode = p[2];
    } else if (*p == 0xC4) {
        opcode = p[3];
    } else if (*p == 0x0F) {
        opcode = p[1];
    } else if (*p >= 0xD8 && *p <= 0xDF) {
        const unsigned reg = (p[1] >> 3) & 7;
        return ((*p == 0xD8 || *p == 0xDC) && (reg == 2 || reg == 3)) || (*p == 0xDB && p[1] >= 0xE8) ||
               (*p == 0xDF && p[1] >= 0xE8) || (*p == 0xDD && p[1] >= 0xE0 && p[1] < 0xF0) ||
               (*p == 0xDA && p[1] == 0xE9) || (*p == 0xDE && p[1] == 0xD9);
    } else {
        return false;
    }
    return opcode == 0x2E || opcode == 0x2F || opcode == 0xC2;
}
