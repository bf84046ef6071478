// State areas: every component reports its state as named blocks to one global callback, so that
// saving, loading, measuring and listing are the same walk.
#pragma once

#include <cstdint>

#include "qarn/export.h"

struct CindStateArea {
  void* data;
  uint32_t length;
  int32_t address;
  const char* name;
};

// Action bits of a scan.
enum : int32_t {
  ACB_READ = 0x0001,         // copy out of the machine (save, measure, hash)
  ACB_WRITE = 0x0002,        // copy into the machine (load); post-load functions run afterwards
  ACB_MEMORY_ROM = 0x0004,
  ACB_NVRAM = 0x0008,
  ACB_MEMCARD = 0x0010,
  ACB_MEMORY_RAM = 0x0020,
  ACB_DRIVER_DATA = 0x0040,  // variables, CPU contexts, chip states, registered areas
  ACB_RUNAHEAD = 0x0080,
  ACB_2RUNAHEAD = 0x0100,
  ACB_NET_OPT = 0x0200,
  ACB_EEPROM = 0x0400,
  ACB_MEMCARD_ACTION = 0x4000,
  ACB_FULLSCAN = ACB_NVRAM | ACB_MEMCARD | ACB_MEMORY_RAM | ACB_DRIVER_DATA,
  ACB_VOLATILE = ACB_MEMORY_RAM | ACB_DRIVER_DATA,
};

typedef int (*CindAcbFn)(CindStateArea* area);
QARN_API CindAcbFn CindAcb;

QARN_API int CindAreaScan(int action, int* minVersion);
QARN_API int CindStateRegScan(int action, int* minVersion);
QARN_API int CindStateInit();
QARN_API void CindStateExit();

QARN_API void state_save_register_UINT8(const char* module, int instance, const char* name, uint8_t* data, int count);
QARN_API void state_save_register_INT8(const char* module, int instance, const char* name, int8_t* data, int count);
QARN_API void state_save_register_UINT16(const char* module, int instance, const char* name, uint16_t* data, int count);
QARN_API void state_save_register_INT16(const char* module, int instance, const char* name, int16_t* data, int count);
QARN_API void state_save_register_UINT32(const char* module, int instance, const char* name, uint32_t* data, int count);
QARN_API void state_save_register_INT32(const char* module, int instance, const char* name, int32_t* data, int count);
QARN_API void state_save_register_float(const char* module, int instance, const char* name, float* data, int count);
QARN_API void state_save_register_double(const char* module, int instance, const char* name, double* data, int count);
QARN_API void state_save_register_int(const char* module, int instance, const char* name, int* data);
QARN_API void state_save_register_func_postload(void (*fn)());

// Reports one area; the record lives only for the call.
inline void ScanVar(void* data, uint32_t length, const char* name, int32_t address = 0) {
  CindStateArea area{data, length, address, name};
  CindAcb(&area);
}
#define SCAN_VAR(x) ScanVar(&(x), sizeof(x), #x)

// A few values choose which areas a scan reports after them (a CPU's type, a cartridge system's
// ROM kind). An image is read in the running machine's layout, so no load may change one: `fits`
// says whether an image's value other than the machine's keeps the layout and names a state the
// machine can take.
typedef bool (*CindLayoutFits)(int32_t loaded);
// Reports such a value. A load keeps the machine's value when the image's does not fit, with a
// line that says why (CindStateCheckImage refuses such an image before anything changes).
QARN_API void ScanLayoutVar(int action, int32_t* value, const char* name, CindLayoutFits fits);
// Checks an image of back-to-back areas, as a scan with the load action `action` reads them,
// before it loads; copies nothing. Returns 0 when it holds exactly the areas the machine reports
// and every value that chooses them fits; 1 when its length is another layout's; 2, with a line
// saying why, when a value does not fit.
QARN_API int CindStateCheckImage(int action, const uint8_t* areas, uint64_t length);

// Tagged state images, "ZS1 " chunks, "ZY1 " state files and NVRAM files.
struct RFILE;
QARN_API int CindStateCompress(uint8_t** image, int* length, int all);
QARN_API int CindStateDecompress(uint8_t* image, int length, int all);
QARN_API int CindStateSaveEmbed(RFILE* f, int offset, int all);
QARN_API int CindStateLoadEmbed(RFILE* f, int offset, int all, int (*onOtherDriver)());
QARN_API int CindStateSave(char* path, int all);
QARN_API int CindStateLoad(char* path, int all, int (*onOtherDriver)());
// Bytes of the running driver's NVRAM areas: the length of its NVRAM file (0 when it has none).
QARN_API int64_t CindNvramLength();
// Bytes of the "ZY1 " state file that CindStateSave writes of the NVRAM areas alone (all 0).
QARN_API int64_t CindNvramStateFileLength();
QARN_API int CindNvramSave(char* path);
QARN_API int CindNvramLoad(char* path);
// Why the last CindStateLoad or CindNvramLoad could not read its file whole (an errno, the cause of
// its failure); 0 when every read went through or the file was not there.
QARN_API int CindLoadReadError();

// Hash of an area name as the tagged image stores it.
uint32_t CindStateNameHash(const char* name);
