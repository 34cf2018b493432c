/* Small helpers that -O2 inlines into their callers, so that their lines
   come from this header, in a directory of its own. */
static inline unsigned mix(unsigned value, unsigned salt)
{
    unsigned folded = value ^ (salt << 3);
    folded += salt;
    return folded * 2654435761u;
}

static inline unsigned clamp_to(unsigned value, unsigned limit)
{
    if (value > limit)
        return limit;
    return value;
}
