// State areas: the registered areas of modules without a scan of their own, and the full scan.
#include "cind/cind_state.h"

#include <cstdio>
#include <cstring>

#include "cind/cind_driver_internal.h"
#include "cind/cind_log.h"
#include "cind/cind_memory.h"
#include "cind/hiscore.h"
#include "cind/cind_services.h"

namespace {

// Walks the machine's state as a series of named memory blocks handed one at a time to the CindAcb
// callback, which decides what happens to each block. Modules without a scan of their own put
// blocks on a linked list through the state_save_register functions, and a scan for driver data
// reports that list before the selected driver's areas. An image check runs the same walk with a
// callback that just counts bytes, while ScanLayoutVar peeks at the values that choose the layout.
// The list, pCheck and CindAcb are shared, so two walks must not overlap.
struct RegNode {
  RegNode* next;
  char name[256];
  void* data;
  int32_t size;
};
constexpr int kNodeBlock = 288;
static_assert(sizeof(RegNode) <= kNodeBlock);

RegNode* pRegHead = nullptr;
constexpr int kPostLoadSlots = 8;
void (*pPostLoad[kPostLoadSlots])() = {};

constexpr int kRegScanMinVersion = 0x029418;

// Links the block in at the head, so a scan reports the latest registration first and the order of
// registering shapes the image. The data pointer is kept, not a copy, so the data must outlive the
// list. Module "chip", name "regs" and instance 0 give "chip:regs 0", cut at 255 characters.
void Register(const char* module, int instance, const char* name, void* data, int size) {
  RegNode* node = reinterpret_cast<RegNode*>(_CindMalloc(kNodeBlock, __FILE__, __LINE__));
  if (!node) return;
  std::memset(node, 0, kNodeBlock);
  std::snprintf(node->name, sizeof(node->name), "%s:%s %i", module, name, instance);
  node->data = data;
  node->size = size;
  node->next = pRegHead;
  pRegHead = node;
}

}  // namespace

// Starts as a body that ignores the area and returns 1, so a scan run before a callback is set
// still has something to call.
CindAcbFn CindAcb = CindConstant<int, 1, CindStateArea*>;

namespace {

// An image being checked before it loads: the areas so far, and the first value that did not fit.
struct ImageCheck {
  const uint8_t* areas;
  uint64_t length;
  uint64_t position;
  const char* misfit;
  int32_t loaded, held;
};
// Non-null just while CindStateCheckImage walks; ScanLayoutVar tests it to choose between peeking
// into the image and judging a value already loaded.
ImageCheck* pCheck = nullptr;

int CheckArea(CindStateArea* area) {
  pCheck->position += area->length;
  return 0;
}

void Refuse(const char* name, int32_t loaded, int32_t held) {
  cprintf(2, "State image refused: its %s is %d, which does not fit this machine (%d)\n", name, loaded, held);
}

}  // namespace

void ScanLayoutVar(int action, int32_t* value, const char* name, CindLayoutFits fits) {
  const int32_t held = *value;
  if (pCheck) {
    // Past the first misfit the image's layout is another one: its bytes mean nothing here.
    if (!pCheck->misfit && pCheck->position + sizeof held <= pCheck->length) {
      // Must be read before the ScanVar below, whose callback moves the position past these four
      // bytes. The copy goes through memcpy because areas of odd length can leave the position
      // unaligned.
      int32_t loaded;
      std::memcpy(&loaded, pCheck->areas + pCheck->position, sizeof loaded);
      if (loaded != held && !fits(loaded)) {
        pCheck->misfit = name;
        pCheck->loaded = loaded;
        pCheck->held = held;
      }
    }
    ScanVar(value, sizeof held, name);
    return;
  }
  ScanVar(value, sizeof held, name);
  // The callback has already overwritten the value here. Putting the old one back keeps the areas
  // that follow those of the running machine.
  if ((action & ACB_WRITE) && *value != held && !fits(*value)) {
    Refuse(name, *value, held);
    *value = held;
  }
}

// A load action of 0x7A (full scan plus write) is walked as 0x79, so the post-load functions of
// the registered areas stay idle as well.
int CindStateCheckImage(int action, const uint8_t* areas, uint64_t length) {
  ImageCheck check{areas, length, 0, nullptr, 0, 0};
  const CindAcbFn callback = CindAcb;
  pCheck = &check;
  CindAcb = CheckArea;
  // The save twin of the load: the same areas, nothing copied into the machine.
  CindAreaScan((action & ~ACB_WRITE) | ACB_READ, nullptr);
  // The check record lives on this stack frame, so the pointer must be cleared before returning.
  pCheck = nullptr;
  CindAcb = callback;
  // An image of another length is of another layout, whose values mean nothing here.
  if (check.position != length) return 1;
  if (check.misfit) {
    Refuse(check.misfit, check.loaded, check.held);
    return 2;
  }
  return 0;
}

int CindAreaScan(int action, int* minVersion) {
  if (action & ACB_DRIVER_DATA) CindStateRegScan(action, minVersion);
  int result = 0;
  if (CindDriver* drv = CindDrvSelected(); drv && drv->AreaScan) result = drv->AreaScan(action, minVersion);
  if (action & (ACB_RUNAHEAD | ACB_2RUNAHEAD)) HiscoreScan(action, minVersion);
  return result;
}

// Raises *minVersion when it is lower but never lowers it, so it ends up as the highest need among
// the scans.
int CindStateRegScan(int action, int* minVersion) {
  if (!(action & (ACB_MEMORY_RAM | ACB_DRIVER_DATA))) return 0;
  if (minVersion && *minVersion < kRegScanMinVersion) *minVersion = kRegScanMinVersion;
  for (RegNode* node = pRegHead; node; node = node->next) {
    CindStateArea area{node->data, uint32_t(node->size), 0, node->name};
    CindAcb(&area);
  }
  // Runs after the last registered area is in place, so a function may rebuild from several of
  // them at once.
  if (action & ACB_WRITE) {
    for (auto fn : pPostLoad) {
      if (fn) fn();
    }
  }
  return 0;
}

// Frees the nodes but not the blocks they point to, and empties the post-load slots. Modules have
// to register again afterwards.
int CindStateInit() {
  while (pRegHead) {
    RegNode* next = pRegHead->next;
    _CindFree(pRegHead);
    pRegHead = next;
  }
  for (auto& fn : pPostLoad) fn = nullptr;
  return 0;
}

void CindStateExit() { CindStateInit(); }

void state_save_register_UINT8(const char* module, int instance, const char* name, uint8_t* data, int count) {
  Register(module, instance, name, data, count);
}
void state_save_register_INT8(const char* module, int instance, const char* name, int8_t* data, int count) {
  Register(module, instance, name, data, count);
}
// Counts are in elements while nodes hold bytes: 16 entries here become a size of 32.
void state_save_register_UINT16(const char* module, int instance, const char* name, uint16_t* data, int count) {
  Register(module, instance, name, data, count * 2);
}
void state_save_register_INT16(const char* module, int instance, const char* name, int16_t* data, int count) {
  Register(module, instance, name, data, count * 2);
}
void state_save_register_UINT32(const char* module, int instance, const char* name, uint32_t* data, int count) {
  Register(module, instance, name, data, count * 4);
}
void state_save_register_INT32(const char* module, int instance, const char* name, int32_t* data, int count) {
  Register(module, instance, name, data, count * 4);
}
void state_save_register_float(const char* module, int instance, const char* name, float* data, int count) {
  Register(module, instance, name, data, count * 4);
}
void state_save_register_double(const char* module, int instance, const char* name, double* data, int count) {
  Register(module, instance, name, data, count * 8);
}
void state_save_register_int(const char* module, int instance, const char* name, int* data) {
  Register(module, instance, name, data, 4);
}

// Takes the first empty slot, so the functions run in the order they were registered.
void state_save_register_func_postload(void (*fn)()) {
  for (auto& slot : pPostLoad) {
    if (!slot) {
      slot = fn;
      return;
    }
  }
}
