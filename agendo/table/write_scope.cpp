#include "agendo/table/write_scope.h"

#include <algorithm>

namespace tessaro::agendo::table {

WriteScope::WriteScope(std::initializer_list<std::reference_wrapper<Table>> tables) {
  std::vector<Table*> pointers;
  for (Table& table : tables) pointers.push_back(&table);
  lock(pointers);
}

WriteScope::WriteScope(std::span<Table* const> tables) { lock(tables); }

WriteScope::~WriteScope() = default;

void WriteScope::lock(std::span<Table* const> tables) {
  // One request to each session's storage, so that it can lock all of its tables in its order.
  std::vector<Session*> sessions;
  for (Table* table : tables) {
    if (std::find(sessions.begin(), sessions.end(), &table->session()) == sessions.end()) {
      sessions.push_back(&table->session());
    }
  }
  for (Session* session : sessions) {
    std::vector<TableRef> refs;
    for (Table* table : tables) {
      if (&table->session() == session) refs.push_back(TableRef{table->database_name(), table->table_name()});
    }
    locks_.push_back(session->storage().lock_for_writing(refs, session->open_options()));
  }
}

}  // namespace tessaro::agendo::table
