#pragma once
// The engine's field types and values, as the table layer and everything above it name them.
#include "paradox/values.h"

namespace tessaro::agendo::table {

using paradox::FieldDef;
using paradox::FieldType;
using paradox::IndexDef;
using paradox::is_null;
using paradox::Record;
using paradox::TableDef;
using paradox::Value;

}  // namespace tessaro::agendo::table
