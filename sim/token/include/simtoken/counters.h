// The counters of the device state (handles, slot IDs, insertions, serial numbers, writes)
// only ever count up. One that has given its last number refuses the next: the change that
// needed it fails and the state stays as it was, so a number is never given twice and the
// state never holds a counter that has wrapped.
#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace simtoken {

class CounterExhausted : public std::runtime_error {
 public:
  explicit CounterExhausted(const std::string &counter)
      : std::runtime_error("the device state's " + counter + " has reached its largest value") {}
};

// The counter's value, the counter one on. The last value given is `last`; by default the
// one below the type's maximum, so the counter itself stays within the type.
template <class Number>
Number TakeNumber(Number &counter, const char *name, Number last = std::numeric_limits<Number>::max() - 1)
{
  if (counter > last) throw CounterExhausted(name);
  return counter++;
}

}  // namespace simtoken
