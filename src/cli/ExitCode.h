#pragma once

namespace kv::cli {

// korvantide-export's exit codes: one for each way a run can end, so that a scheduled job can
// tell them apart.
enum ExitCode : int {
    ExitOk = 0,
    ExitInternal = 1, // a fault of the program itself (out of memory included)
    ExitUsage = 2, // bad arguments
    ExitSettings = 3, // the settings file, the login or the password
    ExitLoginRefused = 4, // the service refused the login
    ExitTransport = 5, // no answer: connection, TLS, time-out
    ExitNotListing = 6, // an answer that is not a listing: status other than 200, not JSON, not records
    ExitOutput = 7, // the output could not be written
};

} // namespace kv::cli
