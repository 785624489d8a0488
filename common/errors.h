#pragma once
// The failures of the program. Every error is an exception of one of these classes; the error
// answer of a request names the class and the message.
#include <stdexcept>
#include <string>

namespace tessaro {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  virtual const char* class_name() const noexcept { return "Error"; }
};

// A table that cannot be opened or read, a missing field, a broken file, a locked table.
class DatabaseError : public Error {
 public:
  using Error::Error;
  const char* class_name() const noexcept override { return "EDatabaseError"; }
};

// A post refused because the primary key exists already.
class KeyViolation : public DatabaseError {
 public:
  using DatabaseError::DatabaseError;
  const char* class_name() const noexcept override { return "EKeyViolation"; }
};

// The table is locked by another process longer than we wait.
class TableLocked : public DatabaseError {
 public:
  using DatabaseError::DatabaseError;
  const char* class_name() const noexcept override { return "ETableLocked"; }
};

// A text that does not convert to the wanted type ("abc" as an integer, 32.13.2026 as a date).
class ConversionError : public Error {
 public:
  using Error::Error;
  const char* class_name() const noexcept override { return "EConvertError"; }
};

// A file that cannot be opened, read or written (templates, documents).
class FileError : public Error {
 public:
  using Error::Error;
  const char* class_name() const noexcept override { return "EFOpenError"; }
};

// A request that the web layer refuses (oversize body, malformed encoding).
class RequestError : public Error {
 public:
  using Error::Error;
  const char* class_name() const noexcept override { return "ERequestError"; }
};

// A request that used up what its process may take (its CPU time, its memory).
class OutOfResources : public Error {
 public:
  using Error::Error;
  const char* class_name() const noexcept override { return "EOutOfResources"; }
};

}  // namespace tessaro
