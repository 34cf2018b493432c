/* A small C file for machines other than ARM: the generic ELF vectors read
   such files (REL relocations on i386, RELA on big-endian PowerPC). */
int counter = 3;
static int calls;

int bump(int x) { return x + counter + calls++; }
