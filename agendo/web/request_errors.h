#pragma once
// A request the web layer refuses, with the HTTP status its error answer carries (400 for a
// malformed body, 413 for an oversize one).
#include <string>

#include "common/errors.h"

namespace tessaro::agendo::web {

class BadRequest : public RequestError {
 public:
  BadRequest(int status, const std::string& message) : RequestError(message), status_(status) {}
  int status() const noexcept { return status_; }

 private:
  int status_;
};

}  // namespace tessaro::agendo::web
