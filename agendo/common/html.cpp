#include "agendo/common/html.h"
