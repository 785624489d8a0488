#include "agendo/common/settings_file.h"
