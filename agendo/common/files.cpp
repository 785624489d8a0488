#include "agendo/common/files.h"
