#pragma once
// The engine's files reach the little-endian integer helpers through here; they live in common/.
#include "common/byte_order.h"
