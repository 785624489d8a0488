#include "agendo/web/form_fields.h"
