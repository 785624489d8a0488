#include "agendo/common/datetime.h"
