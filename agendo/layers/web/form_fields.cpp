#include "agendo/layers/web/form_fields.h"
