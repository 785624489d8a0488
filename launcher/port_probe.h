#pragma once
// Whether a web server answers on an address and port: a plain HTTP request ("HEAD /") whose
// answer begins with "HTTP/". A TLS port answers too: mod_ssl answers plain HTTP with a 400.
#include <QString>

#include <chrono>

namespace launcher {

bool http_answers(const QString& address, int port, std::chrono::milliseconds timeout);

}  // namespace launcher
