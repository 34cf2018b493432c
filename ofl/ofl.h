// The generic layer of the object-file library in one include.
#pragma once

#include "ofl/arch.h"
#include "ofl/archive.h"
#include "ofl/descriptor.h"
#include "ofl/errors.h"
#include "ofl/identify.h"
#include "ofl/io.h"
#include "ofl/link.h"
#include "ofl/reloc.h"
#include "ofl/sections.h"
#include "ofl/strhash.h"
#include "ofl/support.h"
#include "ofl/symbols.h"
#include "ofl/targets.h"
