// String literals that repeat across objects, strings that are the tails of
// longer ones, wide strings, and symbols that point into merged sections.
#include <stdio.h>
#include <wchar.h>

const char* other_greeting(void);
const char* other_tail(void);
const wchar_t* other_wide(void);
const char* asm_local_word(void);
extern const char asm_word[];
extern const unsigned k_first[], k_second[];

static void put_wide(const wchar_t* w) {
  for (; *w != 0; ++w)
    putchar((int)*w);
  putchar('\n');
}

int main(void) {
  const char* here = "a greeting shared by both objects";
  puts(here);
  puts(other_greeting());
  printf("same bytes: %d\n", here == other_greeting());
  puts("objects");
  puts(other_tail());
  puts(asm_word);
  puts(asm_local_word());
  puts("merged");
  put_wide(L"wide text in two objects");
  put_wide(other_wide());
  printf("constants: %u %u\n", k_first[0], k_second[0]);
  return 0;
}
