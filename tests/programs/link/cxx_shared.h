// What both C++ units share: an inline function with static data, a
// template, and a class whose constructor counts and reports.
#include <stdio.h>

struct counter {
  static int constructed;
  explicit counter(const char* name) {
    ++constructed;
    printf("constructing %s\n", name);
  }
};
inline int counter::constructed = 0;

template <class T> __attribute__((noinline)) T twice(T x) { return x + x; }

inline __attribute__((noinline)) int bump(int by) {
  static int total;
  total += by;
  return total;
}
