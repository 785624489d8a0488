#include "agendo/common/german_format.h"
