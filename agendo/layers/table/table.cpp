#include "agendo/layers/table/table.h"
