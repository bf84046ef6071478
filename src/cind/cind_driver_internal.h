// What the framework's own units share about the driver selection.
#pragma once

#include "cind/cind_driver.h"

// The selected row, or nullptr when no valid driver is selected.
CindDriver* CindDrvSelected();
// Row i of the table in use, nullptr past its end.
CindDriver* CindDrvRow(uint32_t i);
uint32_t CindDrvRows();
