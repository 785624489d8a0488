#include "agendo/common/text.h"
