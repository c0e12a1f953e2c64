#pragma once

#include "core/modes/option_values.h"   // EventOptions
