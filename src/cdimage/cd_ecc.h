// CD-ROM sector error codes: the EDC checksum and the P/Q parity of a 2,352-byte Mode 1 sector.
#pragma once

#include <cstdint>

extern const uint8_t CdSyncPattern[12];

// EDC over the first length bytes.
uint32_t CdEdc(const uint8_t* data, int length);
// Writes the P and Q parity (bytes 2,076 to 2,351) from bytes 12 to 2,075 as they stand.
void CdEccGenerate(uint8_t* sector);
// Whether the sync pattern, and the P and Q parity of the sector are those CdEccGenerate gives.
bool CdEccVerify(const uint8_t* sector);
