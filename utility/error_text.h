// Text of a host error number.
#pragma once

// The host C library's text for the number; "undocumented error #%d" when
// the host has none. That fallback lives in a static buffer that the next
// fallback call overwrites; the caller never frees the result.
const char* error_number_text(int error_number);
