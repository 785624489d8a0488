#pragma once
// The action table of a web module: the request's path information picks the action.
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "agendo/web/page_producer.h"
#include "agendo/web/request.h"
#include "agendo/web/response.h"

namespace tessaro::agendo::web {

using ActionHandler = std::function<void(const Request&, Response&)>;

struct ActionItem {
  std::string name;
  std::string path;  // compared with PATH_INFO without regard to case
  bool is_default = false;
  ActionHandler handler;                   // may be empty
  const PageProducer* producer = nullptr;  // answers when there is no handler
};

// The item that handles a request: the first, in table order, whose path matches and that has
// a handler or a producer; else the default item; nullptr when the table has no default.
const ActionItem* choose_action(std::span<const ActionItem> items, std::string_view path_info);

// Runs the chosen item: its handler, or else its producer's page as the content. With no item
// the response stays as it is.
void dispatch(std::span<const ActionItem> items, const Request& request, Response& response);

}  // namespace tessaro::agendo::web
