// The dynamic TLS models in a program without shared objects: a
// general-dynamic access (a module/offset GOT pair filled with 1 and the
// offset) and local-dynamic ones (the module pair shared by both
// variables, each variable at its offset in the block), through the
// program's own __tls_get_addr for its one module.
extern __thread int counter __attribute__((tls_model("global-dynamic")));
static __thread volatile int first __attribute__((tls_model("local-dynamic")));
static __thread volatile int second __attribute__((tls_model("local-dynamic")));

char* thread_pointer(void);

struct tls_index {
  unsigned module;
  unsigned offset;
};

// The block follows the eight-byte control block; the module must be 1.
void* __tls_get_addr(struct tls_index* index) {
  return index->module == 1 ? thread_pointer() + 8 + index->offset : 0;
}

int dynamic_models(void) {
  first = 40;
  second = 2;
  return counter * 1000 + first + second;
}
