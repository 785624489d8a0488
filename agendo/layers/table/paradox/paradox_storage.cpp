#include "agendo/layers/table/storage.h"
