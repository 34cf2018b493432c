#include <wchar.h>

const char* other_greeting(void) { return "a greeting shared by both objects"; }
// The tail of a string of the other object.
const char* other_tail(void) { return "both objects"; }
const wchar_t* other_wide(void) { return L"two objects"; }
