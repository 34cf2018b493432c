/* newlib's start-up calls these; our programs need nothing from them. */
void _init(void) {}
void _fini(void) {}
