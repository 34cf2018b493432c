#include "utility/error_text.h"

#include <cstdio>
#include <cstring>

const char* error_number_text(int error_number) {
    // strerror() never says "none": it makes up an "Unknown error" text. The
    // description lookup answers null for numbers the host does not know.
    if (strerrordesc_np(error_number))
        return std::strerror(error_number);
    static char buffer[32];
    std::snprintf(buffer, sizeof buffer, "undocumented error #%d", error_number);
    return buffer;
}
