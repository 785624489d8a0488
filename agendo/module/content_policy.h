#pragma once
// What the module's pages may load and run (sent as Content-Security-Policy with every answer):
// scripts, stylesheets, pictures and the web app manifest (the home-screen icon) of the
// installation's own web server only, forms posted back
// to it only, no framing by other sites, no <base>. The pages hold no script of their own but
// one fixed event handler: the contract form's two select boxes call exactly
// "sparte_aktualisiern()" (contracts/contract_details.cpp), which is allowed by the hash of that
// text and nothing else; the function itself is in the installation's script file, as is the
// handling of the plan's "javascript:loeschen(...)" links (which the script answers before the
// browser would follow them).
#include <string_view>

namespace tessaro::agendo {

// base64(SHA-256("sparte_aktualisiern()")); the browser test checks it against the page.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self' 'unsafe-hashes' 'sha256-GrP1maGeDVGnRYoNH7Jd+UOJNBex17JPnm80LMEfj9w='; "
    "style-src 'self'; img-src 'self'; manifest-src 'self'; form-action 'self'; frame-ancestors 'none'; "
    "base-uri 'none'";

}  // namespace tessaro::agendo
