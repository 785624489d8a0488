/*
 * Picks the action for a request's path and runs it, with dispatch relying on choose_action for
 * the choice.
 */
#include "agendo/web/actions.h"

#include "common/text.h"

namespace tessaro::agendo::web {

const ActionItem* choose_action(std::span<const ActionItem> items, std::string_view path_info) {
  for (const ActionItem& item : items)
    if (iequals(item.path, path_info) && (item.handler || item.producer)) return &item;
  // Also reached when the path matched an item with nothing to run. The default needs neither
  // handler nor producer; dispatch then leaves the response alone.
  for (const ActionItem& item : items)
    if (item.is_default) return &item;
  return nullptr;
}

void dispatch(std::span<const ActionItem> items, const Request& request, Response& response) {
  const ActionItem* item = choose_action(items, request.path_info);
  if (item == nullptr) return;
  if (item->handler) item->handler(request, response);
  else if (item->producer) response.set_content(item->producer->content());
}

}  // namespace tessaro::agendo::web
