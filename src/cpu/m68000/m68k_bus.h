// What the interpreter needs of the Sek interface: the bus entry points and the instruction
// callbacks. Every entry point masks the address with the open CPU's Sek address mask.
#pragma once

#include <cstdint>

#include "qarn/export.h"

QARN_API uint32_t M68KReadByte(uint32_t a);
QARN_API uint32_t M68KReadWord(uint32_t a);
QARN_API uint32_t M68KReadLong(uint32_t a);
QARN_API void M68KWriteByte(uint32_t a, uint8_t v);
QARN_API void M68KWriteWord(uint32_t a, uint16_t v);
QARN_API void M68KWriteLong(uint32_t a, uint32_t v);
QARN_API uint32_t M68KFetchByte(uint32_t a);
QARN_API uint32_t M68KFetchWord(uint32_t a);
QARN_API uint32_t M68KFetchLong(uint32_t a);

QARN_API int M68KIRQAcknowledge(int level);
QARN_API int M68KResetCallback();
QARN_API int M68KRTECallback();
QARN_API int M68KcmpildCallback(uint32_t value, int reg);
QARN_API int M68KTASCallback();
