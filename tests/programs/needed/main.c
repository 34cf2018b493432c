// The program: it uses the middle library, and with DIRECT the bottom one
// too (a reference that only a DT_NEEDED entry of the middle one could
// satisfy); with NONE it uses neither, with BASE the bottom one only.
int mid_fn(int x);
int base_fn(int x);

int start(void) {
#if defined(NONE)
  return 0;
#elif defined(BASE)
  return base_fn(2);
#elif defined(DIRECT)
  return mid_fn(1) + base_fn(2);
#else
  return mid_fn(1);
#endif
}
