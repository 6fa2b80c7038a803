#pragma once
// How a clean reaches its server, from the read-only settings "Security" and "Pipelining".

namespace plsr {

enum class SecurityMode {
    Auto,     // implicit TLS on port 995; elsewhere STLS when the server lists it, plain otherwise
    Tls,      // TLS from the first byte, on whatever port
    StartTls, // STLS after the greeting; the clean stops when the server does not offer it
    None,     // plain text
};

enum class PipeliningMode {
    Auto, // several DELE outstanding when the server lists PIPELINING after login
    Off,  // one DELE at a time
};

} // namespace plsr
