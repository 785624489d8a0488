#pragma once
// The certificate and key of the HTTPS port, read as the web server will read them before it is
// started: a PEM certificate, a private key without pass phrase (the server starts unattended),
// and a key that belongs to the certificate. A pair the server cannot use is the start's error
// (settings to fix), not a server that fails again at every start.
#include <QString>

namespace launcher {

// Empty when the server can use the pair (the key may be in the certificate's file); else what
// is wrong, naming the file.
QString certificate_problem(const QString& certificate_file, const QString& key_file);

}  // namespace launcher
