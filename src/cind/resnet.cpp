// Resistor-network ladders.
#include "cind/resnet.h"

#include <algorithm>

#include "cind/cind_log.h"

namespace {

// out receives one weight per resistor or one level per input combination, depending on the
// caller. A pulldown or pullup of 0 means none is fitted.
struct Net {
  int count;
  const int32_t* r;
  double* out;
  int pulldown, pullup;
};

// A net takes part with one resistor or more; one too large to model is reported and left out.
bool TakesPart(const Net& net, int index, const char* who) {
  // The limit protects the fixed levels array of compute_resistor_weights and bounds the 2^count
  // combinations of the other function.
  if (net.count > RES_NET_MAX_COMP) {
    cprintf(3, "%s(): too many resistors in net #%i. The maximum allowed is %i, the number requested was: %i\n", who,
            index, RES_NET_MAX_COMP, net.count);
    return false;
  }
  return net.count >= 1;
}

double Clamp(double v, int minval, int maxval) { return std::clamp(v, double(minval), double(maxval)); }

}  // namespace

// Finds what each input adds on its own, treating the net as a voltage divider. A negative scaler
// asks for one that brings the net with the largest sum to maxval; the scaler used is returned, so
// it can be passed on to a further call.
double compute_resistor_weights(int minval, int maxval, double scaler, int count1, const int32_t* resistances1,
                                double* weights1, int pulldown1, int pullup1, int count2, const int32_t* resistances2,
                                double* weights2, int pulldown2, int pullup2, int count3,
                                const int32_t* resistances3, double* weights3, int pulldown3, int pullup3) {
  const Net nets[3] = {{count1, resistances1, weights1, pulldown1, pullup1},
                       {count2, resistances2, weights2, pulldown2, pullup2},
                       {count3, resistances3, weights3, pulldown3, pullup3}};
  // Levels wait here because the common scaler is known only once every net has been summed.
  double levels[3][RES_NET_MAX_COMP];
  bool part[3];
  int taking = 0;
  double largest = 0.0;
  for (int n = 0; n < 3; n++) {
    part[n] = TakesPart(nets[n], n, "compute_resistor_weights");
    if (!part[n]) continue;
    taking++;
    const Net& net = nets[n];
    double sum = 0.0;
    for (int i = 0; i < net.count; i++) {
      // Input i alone is high, every other input is at ground.
      double g0 = net.pulldown ? 1.0 / net.pulldown : 1e-12;
      for (int j = 0; j < net.count; j++) {
        // A resistance of 0 counts as not fitted, not as a short circuit.
        if (j != i && net.r[j] != 0) g0 += 1.0 / double(net.r[j]);
      }
      // The tiny conductance for a missing pull-up keeps the later division finite.
      double g1 = net.pullup ? 1.0 / net.pullup : 1e-12;
      if (net.r[i] != 0) g1 += 1.0 / double(net.r[i]);
      const double r0 = 1.0 / g0, r1 = 1.0 / g1;
      // For 1000 and 500 with no pulls and a range of 0..255, the levels are about 85 and 170,
      // which sum to 255.
      levels[n][i] = Clamp(r0 * (maxval - minval) / (r1 + r0) + minval, minval, maxval);
      sum += levels[n][i];
    }
    if (sum > largest) largest = sum;
  }
  if (!taking) {
    cprintf(3, "compute_resistor_weights(): no input data\n");
    return scaler;
  }
  // One scaler serves all nets, which keeps their strengths relative to each other.
  if (scaler < 0.0) scaler = maxval / largest;
  for (int n = 0; n < 3; n++) {
    if (!part[n]) continue;
    for (int i = 0; i < nets[n].count; i++) nets[n].out[i] = levels[n][i] * scaler;
  }
  return scaler;
}

// Tabulates the level of every input combination, so each out array needs 2^count entries, with
// bit j of the index standing for resistor j.
double compute_resistor_net_outputs(int minval, int maxval, double scaler, int count1, const int32_t* resistances1,
                                    double* outputs1, int pulldown1, int pullup1, int count2,
                                    const int32_t* resistances2, double* outputs2, int pulldown2, int pullup2,
                                    int count3, const int32_t* resistances3, double* outputs3, int pulldown3,
                                    int pullup3) {
  const Net nets[3] = {{count1, resistances1, outputs1, pulldown1, pullup1},
                       {count2, resistances2, outputs2, pulldown2, pullup2},
                       {count3, resistances3, outputs3, pulldown3, pullup3}};
  bool part[3];
  int taking = 0;
  double lowest = 0.0, highest = 0.0;
  bool first = true;
  for (int n = 0; n < 3; n++) {
    part[n] = TakesPart(nets[n], n, "compute_resistor_net_outputs");
    if (!part[n]) continue;
    taking++;
    const Net& net = nets[n];
    // Without a pull-up the level stays close to minval, as the open inputs supply no current.
    const double rup = net.pullup ? double(net.pullup) : 1e12;
    for (int combo = 0; combo < (1 << net.count); combo++) {
      // Inputs that are off are grounded; inputs that are on are left open.
      double g0 = net.pulldown ? 1.0 / net.pulldown : 1e-12;
      for (int j = 0; j < net.count; j++) {
        if (!(combo & (1 << j)) && net.r[j] != 0) g0 += 1.0 / double(net.r[j]);
      }
      const double r0 = 1.0 / g0;
      // With a pull-up of 1000, one resistor of 1000 and a range of 0..255, combination 0 gives
      // about 127.5 and combination 1 about 255.
      const double level = Clamp(r0 * (maxval - minval) / (rup + r0) + minval, minval, maxval);
      net.out[combo] = level;
      // The extremes run across all nets, so the same offset and scaler apply to each.
      if (first || level < lowest) lowest = level;
      if (first || level > highest) highest = level;
      first = false;
    }
  }
  if (!taking) {
    cprintf(3, "compute_resistor_net_outputs(): no input data\n");
    return scaler;
  }
  // Equal extremes would divide by zero, so the scaler falls back to 1. In the example above it is
  // 255 / 127.5 = 2.
  if (scaler < 0.0) scaler = highest > lowest ? maxval / (highest - lowest) : 1.0;
  for (int n = 0; n < 3; n++) {
    if (!part[n]) continue;
    // The lowest level is subtracted even with a scaler supplied by the caller, so the tables
    // start from 0; the example ends as 0 and 255.
    for (int combo = 0; combo < (1 << nets[n].count); combo++) nets[n].out[combo] = (nets[n].out[combo] - lowest) * scaler;
  }
  return scaler;
}
