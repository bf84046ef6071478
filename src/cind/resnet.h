// Resistor-network colour ladders: the output level of each input of a DAC made of resistors, as
// the framework's palette code derives colour weights from a board's resistor values.
#pragma once

#include <cstdint>

#include "qarn/export.h"

constexpr int RES_NET_MAX_COMP = 18;  // resistors in one net

// Weights of each input of up to three nets, scaled by one common factor so that the net with the
// largest sum spans [minval, maxval] (scaler < 0: automatic). Returns the scaler used.
QARN_API double compute_resistor_weights(int minval, int maxval, double scaler, int count1, const int32_t* resistances1,
                                         double* weights1, int pulldown1, int pullup1, int count2,
                                         const int32_t* resistances2, double* weights2, int pulldown2, int pullup2,
                                         int count3, const int32_t* resistances3, double* weights3, int pulldown3,
                                         int pullup3);

// Output levels of every input combination of up to three nets (2^count levels per net).
QARN_API double compute_resistor_net_outputs(int minval, int maxval, double scaler, int count1,
                                             const int32_t* resistances1, double* outputs1, int pulldown1,
                                             int pullup1, int count2, const int32_t* resistances2, double* outputs2,
                                             int pulldown2, int pullup2, int count3, const int32_t* resistances3,
                                             double* outputs3, int pulldown3, int pullup3);
